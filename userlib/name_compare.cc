/*
 * Compares and searches text byte by byte through FoldAscii, without building folded copies.
 */
#include "userlib/name_compare.h"

int CompareNoCase(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    // Unsigned bytes make values from 0x80 up sort after ASCII; a plain char may be negative.
    const unsigned char x = static_cast<unsigned char>(FoldAscii(a[i]));
    const unsigned char y = static_cast<unsigned char>(FoldAscii(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  // A text that begins the other sorts first: "ab" against "ABC" gives -1.
  return a.size() < b.size() ? -1 : 1;
}

size_t FindNoCase(std::string_view text, std::string_view needle, size_t from) {
  if (needle.empty()) return from <= text.size() ? from : std::string_view::npos;
  if (needle.size() > text.size()) return std::string_view::npos;
  for (size_t i = from; i + needle.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < needle.size() && FoldAscii(text[i + k]) == FoldAscii(needle[k])) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}
