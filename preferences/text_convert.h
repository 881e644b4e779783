// Text conversions at the program's edges. Inside the program a text is
// single-byte: the window toolkit wants UTF-8 and speaks ISO-8859-15 to us,
// and preference files with a UTF-8 byte-order mark store code points
// U+0000 to U+00FF as UTF-8.
#ifndef QUILLON_PREFERENCES_TEXT_CONVERT_H_
#define QUILLON_PREFERENCES_TEXT_CONVERT_H_

#include <string>

// For the window toolkit: ISO-8859-15 to UTF-8 and back. When a conversion
// fails (a character the target cannot hold, malformed input) the bytes
// come back unchanged, so nothing is ever lost on the way.
std::string Iso885915ToUtf8(const std::string& text);
std::string Utf8ToIso885915(const std::string& text);

// For preference files: every byte is code point U+0000 to U+00FF.
// Encoding always succeeds. Decoding gives false (and leaves `out` empty)
// for malformed UTF-8 or a character above U+00FF.
std::string Latin1ToUtf8(const std::string& text);
bool Utf8ToLatin1(const std::string& text, std::string* out);

// For a terminal: a text of the program (Latin-1) in the character set
// `charset` (as nl_langinfo(CODESET) names it, e.g. "UTF-8"). A character
// the set cannot hold becomes its nearest likeness or "?"; an empty or
// unknown set gives the bytes unchanged.
std::string Latin1ToCharset(const std::string& text, const std::string& charset);

// The character set of the user's locale (LC_ALL, LC_CTYPE, LANG), e.g.
// "UTF-8"; "" when the locale cannot be loaded.
std::string TerminalCharset();

#endif  // QUILLON_PREFERENCES_TEXT_CONVERT_H_
