/*
 * Splits and strips text by single characters; the returned views point into the caller's buffer,
 * which must outlive them.
 */
#include "userlib/text_fields.h"

std::string_view Field(std::string_view text, size_t n, char separator) {
  if (n == 0) return {};
  size_t start = 0;
  for (size_t i = 1; i < n; ++i) {
    const size_t next = text.find(separator, start);
    if (next == std::string_view::npos) return {};
    // May reach text.size() after a trailing separator, which substr still accepts: "a," split at
    // ',' with n = 2 gives an empty field.
    start = next + 1;
  }
  const size_t end = text.find(separator, start);
  return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// Without c, find yields npos, which substr clamps to the whole text.
std::string_view Before(std::string_view text, char c) { return text.substr(0, text.find(c)); }

std::string_view After(std::string_view text, char c) {
  const size_t at = text.find(c);
  return at == std::string_view::npos ? std::string_view() : text.substr(at + 1);
}

std::string RemoveChar(std::string_view text, char c) {
  std::string out;
  out.reserve(text.size());
  for (char x : text) {
    if (x != c) out.push_back(x);
  }
  return out;
}
