// Name comparison that ignores letter case the way the assembly analysis
// needs it: only A to Z fold to a to z, every other byte compares as is, and a
// text that is a prefix of a longer one sorts first.
#ifndef QUILLON_USERLIB_NAME_COMPARE_H_
#define QUILLON_USERLIB_NAME_COMPARE_H_

#include <string>
#include <string_view>

#include "core/text_util.h"  // FoldAscii, LowerAscii

// -1, 0 or 1 as `a` sorts before, equal to or after `b` ignoring case.
int CompareNoCase(std::string_view a, std::string_view b);

inline bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

// Strict ordering for sorts ("a before b, ignoring case").
inline bool LessNoCase(std::string_view a, std::string_view b) { return CompareNoCase(a, b) < 0; }

// Position of the first occurrence of `needle` in `text` from `from` on,
// ignoring case; std::string_view::npos when there is none.
size_t FindNoCase(std::string_view text, std::string_view needle, size_t from = 0);

#endif  // QUILLON_USERLIB_NAME_COMPARE_H_
