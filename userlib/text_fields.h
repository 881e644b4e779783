// Small text helpers of the assembly analysis: blanks are the space
// character only, as in the compiler's output; fields are 1-based.
#ifndef QUILLON_USERLIB_TEXT_FIELDS_H_
#define QUILLON_USERLIB_TEXT_FIELDS_H_

#include <string>
#include <string_view>

#include "core/text_util.h"  // TrimBlanks

// The n-th (from 1) field of `text` split at every single `separator`;
// two separators in a row delimit an empty field. Empty when there are fewer.
std::string_view Field(std::string_view text, size_t n, char separator = ' ');

// `text` up to, not including, the first `c` (all of it when there is none).
std::string_view Before(std::string_view text, char c);

// `text` after the first `c`; empty when there is none.
std::string_view After(std::string_view text, char c);

// `text` with every `c` removed.
std::string RemoveChar(std::string_view text, char c);

inline bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
inline bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

#endif  // QUILLON_USERLIB_TEXT_FIELDS_H_
