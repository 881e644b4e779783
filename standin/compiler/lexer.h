// Tokens of one PureBasic source line. The language is line-oriented, so the
// lexer works a line at a time and hands back the trailing comment separately
// (a procedure declaration keeps it as its description).
#ifndef QUILLON_STANDIN_COMPILER_LEXER_H_
#define QUILLON_STANDIN_COMPILER_LEXER_H_

#include <cstdint>
#include <string>
#include <vector>

namespace pbc {

enum class TokenKind {
  kIdentifier,  // name, with a trailing "$" when written so
  kNumber,      // integer literal (decimal, $hex, %binary, 'c')
  kFloat,       // a literal with a decimal point or exponent (kept for errors)
  kString,      // text of a string literal, escapes resolved
  kConstant,    // #NAME or #NAME$ (text without the "#")
  kOperator,    // punctuation: + - * / % & | ! ~ = <> < > <= >= << >> ( ) , . \ @ :
  kInlineAsm,   // a line starting with "!": the text after it
};

struct Token {
  TokenKind kind;
  std::string text;
  int64_t value = 0;
  // True when blanks stand before the token (tells "*p" from "a *p").
  bool space_before = false;
};

struct LexedLine {
  std::vector<Token> tokens;
  bool has_comment = false;
  std::string comment;  // text after the ";" that starts the comment
};

// Splits `line` into tokens. Returns false with `error` set for an
// unterminated string, a malformed number or a character the language lacks.
// `wide`: integer literals may hold 64 bits (x86-64), else 32.
bool LexLine(const std::string& line, LexedLine* out, std::string* error, bool wide = false);

// Case-insensitive comparison of ASCII words (keywords, names).
bool SameWord(const std::string& a, const char* b);
std::string Lower(std::string text);
std::string Trim(const std::string& text);

}  // namespace pbc

#endif  // QUILLON_STANDIN_COMPILER_LEXER_H_
