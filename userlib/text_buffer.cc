#include "userlib/text_buffer.h"

#include <cstdlib>
#include <cstring>

namespace {
constexpr size_t kMinCapacity = 1024;
constexpr size_t kMaxCapacity = 1048576;
}  // namespace

size_t TextBuffer::ClampCapacity(size_t requested) {
  size_t capacity = requested < kMinCapacity ? kMinCapacity : requested;
  if (capacity > kMaxCapacity) capacity = kMaxCapacity;
  return (capacity + kMinCapacity - 1) / kMinCapacity * kMinCapacity;
}

TextBuffer::TextBuffer(size_t requested_capacity) {
  step_ = ClampCapacity(requested_capacity);
  data_ = static_cast<char*>(calloc(step_, 1));
  capacity_ = data_ != nullptr ? step_ : 0;
}

TextBuffer::~TextBuffer() { free(data_); }

bool TextBuffer::Append(std::string_view text) {
  const size_t needed = length_ + text.size() + 1;
  if (needed < length_) return false;  // size overflow
  if (needed > capacity_) {
    const size_t missing = needed - capacity_;
    const size_t steps = (missing + step_ - 1) / step_;
    if (steps > (SIZE_MAX - capacity_) / step_) return false;
    const size_t grown = capacity_ + steps * step_;
    char* fresh = static_cast<char*>(calloc(grown, 1));
    if (fresh == nullptr) return false;
    if (data_ != nullptr) memcpy(fresh, data_, length_);
    free(data_);
    data_ = fresh;
    capacity_ = grown;
  }
  if (!text.empty()) memcpy(data_ + length_, text.data(), text.size());
  length_ += text.size();
  data_[length_] = '\0';
  return true;
}

std::string TextBuffer::Text() const { return std::string(View()); }

std::string_view TextBuffer::View() const {
  return data_ != nullptr ? std::string_view(data_, length_) : std::string_view();
}
