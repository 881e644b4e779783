// A growable text buffer for assembling whole files before they are written.
// Capacity is clamped to 1024..1048576 and rounded up to a multiple of 1024;
// it grows in steps of that first capacity.
#ifndef QUILLON_USERLIB_TEXT_BUFFER_H_
#define QUILLON_USERLIB_TEXT_BUFFER_H_

#include <cstddef>
#include <string>
#include <string_view>

class TextBuffer {
 public:
  // The callers of this system always ask for 2048.
  explicit TextBuffer(size_t requested_capacity);
  ~TextBuffer();
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;

  // Appends `text`; when the grown memory cannot be obtained the text is not
  // appended and false is returned.
  bool Append(std::string_view text);
  // The bytes up to the closing zero.
  std::string Text() const;
  std::string_view View() const;

  size_t length() const { return length_; }
  size_t capacity() const { return capacity_; }
  size_t growth_step() const { return step_; }
  bool valid() const { return data_ != nullptr; }

  // Clamp and round-up rule shared by construction and tests.
  static size_t ClampCapacity(size_t requested);

 private:
  char* data_ = nullptr;
  size_t length_ = 0;
  size_t capacity_ = 0;
  size_t step_ = 0;
};

#endif  // QUILLON_USERLIB_TEXT_BUFFER_H_
