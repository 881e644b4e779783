// The lines of a build's log, in order. A build of tens of thousands of
// procedures logs about a million lines; held as strings they would take
// more memory than the build's own work. So only the newest lines are held:
// once they take more than a bound, they move to an unnamed temporary file
// (removed by the system when it is closed), and reading gives every line
// back in order. Where no such file can be made, every line stays held.
#ifndef QUILLON_CORE_LOG_LINES_H_
#define QUILLON_CORE_LOG_LINES_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

class LogLines {
 public:
  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = std::string;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string*;
    using reference = const std::string&;

    const_iterator() = default;
    reference operator*() const { return current_; }
    pointer operator->() const { return &current_; }
    const_iterator& operator++();
    const_iterator operator++(int);
    bool operator==(const const_iterator& other) const { return index_ == other.index_; }

   private:
    friend class LogLines;
    const_iterator(const LogLines* lines, size_t index);
    void Load();
    bool ReadMoved();
    bool ReadBytes(uint64_t at, size_t length, char* into);
    const LogLines* lines_ = nullptr;
    size_t index_ = 0;
    uint64_t offset_ = 0;  // where the next moved line starts in the file
    std::string current_;
    std::string chunk_;    // bytes of the file read ahead, from chunk_start_
    uint64_t chunk_start_ = 0;
  };
  using iterator = const_iterator;
  using value_type = std::string;
  using size_type = size_t;

  // Lines held at most, in bytes, before they move to the file.
  static constexpr size_t kHeldBytes = 1u << 20;

  LogLines() = default;
  LogLines(std::initializer_list<std::string> lines);
  ~LogLines();
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;
  LogLines& operator=(std::initializer_list<std::string> lines);

  void push_back(std::string line);
  size_t size() const { return moved_count_ + held_.size(); }
  bool empty() const { return size() == 0; }
  // Forgets every line and gives their memory back.
  void clear();

  // Line `index`; a line that has moved to the file is found by reading
  // from the start, so this is for looking at a few lines, not for a loop.
  std::string operator[](size_t index) const;
  std::string back() const;

  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size()); }

  std::vector<std::string> ToVector() const { return std::vector<std::string>(begin(), end()); }

  // How many lines have moved to the file (for tests and diagnostics).
  size_t MovedCount() const { return moved_count_; }

  friend bool operator==(const LogLines& lines, const std::vector<std::string>& other);

 private:
  void MoveHeldLines();

  std::vector<std::string> held_;
  size_t held_bytes_ = 0;
  int file_ = -1;           // the temporary file, once made
  bool no_file_ = false;    // making or writing it failed: everything stays held
  uint64_t moved_bytes_ = 0;
  size_t moved_count_ = 0;
};

#endif  // QUILLON_CORE_LOG_LINES_H_
