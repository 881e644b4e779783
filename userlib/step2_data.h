// The records of Step 2's analysis (library_analysis.h): a procedure of the
// function table, a catalogue entry, and the code lines and labels of the
// procedures with their texts.
#ifndef QUILLON_USERLIB_STEP2_DATA_H_
#define QUILLON_USERLIB_STEP2_DATA_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/build.h"
#include "userlib/asm_line_text.h"

// A text that most procedures leave empty (a description, the further places
// of a chain, flags, an entry's own code): eight bytes while it is empty,
// since a large program has hundreds of thousands of procedures.
class OptionalText {
 public:
  OptionalText() = default;
  OptionalText(std::string text) { *this = std::move(text); }
  OptionalText(const char* text) : OptionalText(std::string(text)) {}
  OptionalText(const OptionalText& other)
      : text_(other.text_ ? std::make_unique<std::string>(*other.text_) : nullptr) {}
  OptionalText(OptionalText&&) noexcept = default;
  OptionalText& operator=(const OptionalText& other) {
    if (this != &other) *this = other.str();
    return *this;
  }
  OptionalText& operator=(OptionalText&&) noexcept = default;
  OptionalText& operator=(std::string text) {
    if (text.empty()) {
      text_.reset();
    } else if (text_) {
      *text_ = std::move(text);
    } else {
      text_ = std::make_unique<std::string>(std::move(text));
    }
    return *this;
  }
  OptionalText& operator=(const char* text) { return *this = std::string(text); }
  OptionalText& operator+=(std::string_view more) {
    if (!more.empty()) edit().append(more);
    return *this;
  }

  // The text to change in place (made when there is none yet).
  std::string& edit() {
    if (!text_) text_ = std::make_unique<std::string>();
    return *text_;
  }
  const std::string& str() const {
    static const std::string kEmpty;
    return text_ ? *text_ : kEmpty;
  }
  operator const std::string&() const { return str(); }
  operator std::string_view() const { return str(); }
  bool empty() const { return !text_ || text_->empty(); }

  friend bool operator==(const OptionalText& a, std::string_view b) { return std::string_view(a.str()) == b; }
  friend std::string operator+(const std::string& a, const OptionalText& b) { return a + b.str(); }
  friend std::string operator+(std::string&& a, const OptionalText& b) { return std::move(a) + b.str(); }
  friend std::string operator+(const char* a, const OptionalText& b) { return a + b.str(); }
  friend std::string operator+(const OptionalText& a, const std::string& b) { return a.str() + b; }
  friend std::string operator+(const OptionalText& a, const char* b) { return a.str() + b; }
  friend std::ostream& operator<<(std::ostream& out, const OptionalText& text) { return out << text.str(); }

 private:
  std::unique_ptr<std::string> text_;
};

// One procedure of the user's source (or the init and shared entries).
// The name stays a string (most names fit in it without a block of their
// own); the other texts take eight bytes each, and the numbers come last,
// together, so that no padding lies between the texts: a large program has
// hundreds of thousands of entries.
struct DLLFunction {
  std::string name;
  AsmLineText return_type;
  OptionalText description;
  AsmLineText calling_convention;
  AsmLineText params;
  AsmLineText params_clean;
  AsmLineText param_types;
  // A command's bracket groups, one for each further place of its chain
  // (", [Long, Long]" and "[w, h]"), which its own procedure does not take.
  OptionalText chain_types;
  OptionalText chain_clean;
  OptionalText flags;
  OptionalText asm_code;
  AsmLineText asm_label;
  int32_t param_count = 0;
  int8_t in_descriptor = 0;
  int8_t is_dll = 0;
};
static_assert(sizeof(DLLFunction) == sizeof(std::string) + 12 * 8, "the entry holds no padding");

// Which installed library file lists which function.
struct FunctionEntry {
  std::string name;
  std::string library;
};

// The one copy of each procedure name that the code lines and labels of a
// build refer to (kept as long as the pool).
class ProcNamePool {
 public:
  const std::string& Intern(std::string_view name) {
    // The lines of one procedure follow one another: the last name serves
    // most of them without a look-up.
    if (last_ != nullptr && *last_ == name) return *last_;
    last_ = &*names_.emplace(name).first;
    return *last_;
  }
  // Makes `stable` (a text that outlives the pool, such as a name of the
  // function table) the copy that the next names equal to it refer to, so
  // that the pool keeps no copy of its own for them.
  void Prefer(const std::string& stable) { last_ = &stable; }

 private:
  std::unordered_set<std::string> names_;
  const std::string* last_ = nullptr;
};

// One code line of a procedure. Its name refers to the copy in the pool of
// the analysis rather than holding a copy of its own.
struct ProcLine {
  ProcLine(ProcNamePool& names, std::string_view func_name, AsmLineText line)
      : name(names.Intern(func_name)), text(std::move(line)) {}
  // A line added to `entry`'s own: it refers to the entry's name in the
  // function table, which outlives the lines, rather than to the pool.
  static ProcLine OfEntry(const DLLFunction& entry, AsmLineText line) {
    return ProcLine(entry.name, std::move(line));
  }
  const std::string& name;
  AsmLineText text;

 private:
  ProcLine(const std::string& table_name, AsmLineText line) : name(table_name), text(std::move(line)) {}
};

// The code lines of a build in their order, as a list: iterators and
// references stay valid while lines are inserted anywhere. The lines sit in
// blocks with two 32-bit links each rather than in nodes of their own, since
// a large program has millions of them.
class ProcLineList {
 public:
  class iterator {
   public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = ProcLine;
    using difference_type = std::ptrdiff_t;
    using pointer = ProcLine*;
    using reference = ProcLine&;

    iterator() = default;
    ProcLine& operator*() const { return list_->slots_[index_].line; }
    ProcLine* operator->() const { return &**this; }
    iterator& operator++() {
      index_ = list_->slots_[index_].next;
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    // Going back from end() reaches the last line.
    iterator& operator--() {
      index_ = index_ == kNone ? list_->tail_ : list_->slots_[index_].previous;
      return *this;
    }
    iterator operator--(int) {
      iterator before = *this;
      --*this;
      return before;
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.index_ == b.index_; }

   private:
    friend class ProcLineList;
    iterator(ProcLineList* list, uint32_t index) : list_(list), index_(index) {}
    ProcLineList* list_ = nullptr;
    uint32_t index_ = kNone;
  };
  using const_iterator = iterator;
  using List = ProcLineList;

  iterator begin() { return iterator(this, head_); }
  iterator end() { return iterator(this, kNone); }
  iterator begin() const { return const_cast<ProcLineList*>(this)->begin(); }
  iterator end() const { return const_cast<ProcLineList*>(this)->end(); }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  ProcLine& front() { return *begin(); }
  ProcLine& back() { return *std::prev(end()); }

  // Inserts `line` before `at` and returns where it is.
  iterator insert(iterator at, ProcLine line);
  void push_front(ProcLine line) { insert(begin(), std::move(line)); }
  void AddLast(ProcLine line) { insert(end(), std::move(line)); }
  void Clear();
  ProcLineList& items() { return *this; }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  struct Slot {
    ProcLine line;
    uint32_t previous;
    uint32_t next;
  };
  std::deque<Slot> slots_;  // blocks of lines that never move
  uint32_t head_ = kNone;
  uint32_t tail_ = kNone;
  size_t count_ = 0;
};

// A local label line and the procedure it was met in (the name is the
// copy in the pool of the analysis).
struct ProcLabel {
  ProcLabel(ProcNamePool& names, std::string_view func_name, AsmLineText label)
      : name(names.Intern(func_name)), text(std::move(label)) {}
  std::string_view name;
  AsmLineText text;
};

// Gives the memory of the tables a sub-step no longer needs back to the
// system, so that it does not add to the peak while later tables (held in
// blocks of other sizes) are made.
void ReturnFreedMemory();

// "PB_" + name when exported, library prefix + "_" + name otherwise.
std::string PublicSymbol(const Build& build, const DLLFunction& function);

#endif  // QUILLON_USERLIB_STEP2_DATA_H_
