// Replacing a procedure label by a public symbol inside an assembly line
// wherever the label stands as a whole token.
#ifndef QUILLON_USERLIB_TOKEN_REPLACE_H_
#define QUILLON_USERLIB_TOKEN_REPLACE_H_

#include <string>
#include <string_view>

// Replaces `token` by `replacement` where it is followed by one of
// "(", " ", ",", ".", "\r", "\n", ";", "]" or ends the text. Occurrences are
// taken from left to right and the characters before one are not examined,
// so "X_Procedure1(" is rewritten too, while "_Procedure12" is not a match
// for "_Procedure1". An empty token leaves the text unchanged.
std::string ReplaceToken(std::string_view text, std::string_view token, std::string_view replacement);

#endif  // QUILLON_USERLIB_TOKEN_REPLACE_H_
