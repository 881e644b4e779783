// Small text helpers used all over the tree: ASCII case folding (the only
// folding the program knows; bytes above 127 are left alone), the file part
// and the extension of a "/"-separated path, and trimming blanks.
#ifndef QUILLON_CORE_TEXT_UTIL_H_
#define QUILLON_CORE_TEXT_UTIL_H_

#include <string>
#include <string_view>

// `c` with A to Z folded to a to z.
inline char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// `text` with A to Z folded to a to z.
std::string LowerAscii(std::string_view text);

// `text` without spaces at both ends (blanks are the space character only,
// as in the compiler's output and the preference files).
std::string_view TrimBlanks(std::string_view text);

// The text after the last "/" of `path` (all of it without one).
std::string_view FilePart(std::string_view path);

// The text up to and including the last "/" of `path` ("" without one).
std::string_view FolderPart(std::string_view path);

// The text after the last "." of the file part of `path`; empty without one.
std::string_view FileExtension(std::string_view path);

// The file part of `path` without its extension and the dot before it; a
// file part without a dot is taken whole.
std::string_view FileBaseName(std::string_view path);

// One left-to-right pass replacing every non-overlapping `from` by `to`.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

// `path` without the "/"s at its end (a lone "/" stays).
std::string WithoutTrailingSlash(std::string path);

// `dir` ending in "/" (empty text stays empty).
std::string WithTrailingSlash(std::string dir);

#endif  // QUILLON_CORE_TEXT_UTIL_H_
