// Checks for names and paths that come from the user and end up inside a
// path of the installation or inside a parameter text for an outside tool.
// The steps refuse such input before they delete or start anything; the front
// ends reuse the same checks to explain the refusal early.
#ifndef QUILLON_CORE_SAFE_NAME_H_
#define QUILLON_CORE_SAFE_NAME_H_

#include <cstddef>
#include <string>

// True when `name` can be joined to a folder as the name of one file in it:
// not empty, not "." or "..", and free of "/", double quotes and NUL bytes
// (a quote would split the parameter text the name is quoted in).
bool IsSafeFileName(const std::string& name);

// What keeps `name` from being a safe file name, for a front end that words
// it in its own language.
enum class FileNameFault { kNone, kEmpty, kNul, kFolder, kSlash, kQuote };
FileNameFault UnsafeFileNameFault(const std::string& name);

// Why `name` is not a safe file name, as a short English phrase ("the name is
// empty", "the name \"a/b\" contains \"/\"", ...); empty text when it is safe.
std::string UnsafeFileNameReason(const std::string& name);

// Why the user-library name `name` cannot prefix the library's assembler
// names (its private procedures and its shared data are named prefix + "_"
// or "." + the compiler's name, the prefix being the name with every blank
// replaced by "_"): the prefix may hold no operator, bracket, separator,
// quote, comment mark or control character, and may not begin with a digit,
// ".", "$", "%" or "@", and the name may be at most kLibraryNameLimit bytes
// long. Empty text when it can; an empty name and the characters that no
// file name may hold are left to the other checks.
inline constexpr size_t kLibraryNameLimit = 200;
std::string LibraryNamePrefixReason(const std::string& name);

// True when `path` can stand between double quotes in a parameter text and
// reach the program as one argument unchanged: the runner knows no escape, so
// a double quote inside it would end the argument early.
bool IsQuotablePath(const std::string& path);

#endif  // QUILLON_CORE_SAFE_NAME_H_
