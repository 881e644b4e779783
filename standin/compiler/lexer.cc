#include "standin/compiler/lexer.h"

#include <cctype>
#include <initializer_list>

namespace pbc {
namespace {

// The cast matters: the <cctype> functions are undefined for negative values, which a plain char
// can have for bytes above 127.
bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool SameWordAsAnyOf(const std::string& word, std::initializer_list<const char*> candidates) {
  for (const char* candidate : candidates)
    if (SameWord(word, candidate)) return true;
  return false;
}

// A "%" or "$" begins a literal only where an operand may stand, so that
// "a % 2" stays a modulo: at the start, after an operator other than ")",
// and after a keyword that an expression follows ("ProcedureReturn $FF",
// "Case %101", "x And $FF").
bool OperandExpected(const std::vector<Token>& tokens) {
  if (tokens.empty()) return true;
  const Token& last = tokens.back();
  if (last.kind == TokenKind::kOperator) return last.text != ")";
  if (last.kind != TokenKind::kIdentifier) return false;
  return SameWordAsAnyOf(last.text, {"ProcedureReturn", "End", "If", "ElseIf", "While", "Until", "Select",
                                     "Case", "To", "Step", "Debug", "And", "Or", "XOr", "Not"});
}

// An integer literal may hold 32 bits, 64 in a compile for x86-64 (wide).
uint64_t LiteralLimit(bool wide) { return wide ? ~0ull : 0xFFFFFFFFull; }

const char* TooBig(bool wide) {
  return wide ? "Number too big for a 64-bit integer: " : "Number too big for a 32-bit integer: ";
}

bool AddDigit(uint64_t* value, unsigned base, unsigned digit, bool wide) {
  if (*value > (LiteralLimit(wide) - digit) / base) return false;
  *value = *value * base + digit;
  return true;
}

// The token readers below each take the token that starts at line[*i] (its
// first character already tells the kind), move *i past it and fill `tok`.
// They return false with `error` set when the text is malformed.

// A name or a #constant, with its "$" when written so.
void LexName(const std::string& line, size_t* i, Token* tok) {
  const size_t n = line.size();
  bool constant = line[*i] == '#';
  // The "#" is left out of the text; only the token kind records it.
  if (constant) ++*i;
  size_t b = *i;
  while (*i < n && IsNameChar(line[*i])) ++*i;
  // At most one "$" belongs to the name, and it ends the name.
  if (*i < n && line[*i] == '$') ++*i;
  tok->kind = constant ? TokenKind::kConstant : TokenKind::kIdentifier;
  tok->text = line.substr(b, *i - b);
}

// A decimal integer, or a float literal (kept as text for its error).
bool LexDecimal(const std::string& line, size_t* i, Token* tok, std::string* error, bool wide) {
  const size_t n = line.size();
  uint64_t v = 0;
  size_t b = *i;
  while (*i < n && IsDigit(line[*i])) {
    if (!AddDigit(&v, 10, static_cast<unsigned>(line[*i] - '0'), wide)) {
      *error = TooBig(wide) + line.substr(b, *i - b + 1) + "...";
      return false;
    }
    ++*i;
  }
  if (*i < n && (line[*i] == '.' || line[*i] == 'e' || line[*i] == 'E') && *i + 1 < n &&
      (IsDigit(line[*i + 1]) || line[*i + 1] == '-' || line[*i + 1] == '+')) {
    ++*i;
    while (*i < n && (IsDigit(line[*i]) || line[*i] == '.' || line[*i] == 'e' || line[*i] == 'E' ||
                      line[*i] == '-' || line[*i] == '+'))
      ++*i;
    tok->kind = TokenKind::kFloat;
    tok->text = line.substr(b, *i - b);
    return true;
  }
  if (*i < n && IsNameChar(line[*i])) {
    *error = "Malformed number: " + line.substr(b, *i - b + 1);
    return false;
  }
  tok->kind = TokenKind::kNumber;
  tok->value = static_cast<int64_t>(v);
  tok->text = line.substr(b, *i - b);
  return true;
}

// A $hexadecimal or %binary integer.
bool LexPrefixedNumber(const std::string& line, size_t* i, Token* tok, std::string* error, bool wide) {
  const size_t n = line.size();
  unsigned base = line[*i] == '$' ? 16 : 2;
  size_t b = (*i)++;
  uint64_t v = 0;
  size_t digits = 0;
  while (*i < n && (base == 16 ? IsHexDigit(line[*i]) : (line[*i] == '0' || line[*i] == '1'))) {
    unsigned d = IsDigit(line[*i]) ? static_cast<unsigned>(line[*i] - '0')
                                   : static_cast<unsigned>(std::tolower(line[*i]) - 'a' + 10);
    if (!AddDigit(&v, base, d, wide)) {
      *error = TooBig(wide) + line.substr(b, *i - b + 1) + "...";
      return false;
    }
    ++*i;
    ++digits;
  }
  if (digits == 0 || (*i < n && IsNameChar(line[*i]))) {
    *error = std::string("Malformed ") + (base == 16 ? "hexadecimal" : "binary") +
             " number: " + line.substr(b, *i - b + (*i < n ? 1 : 0));
    return false;
  }
  tok->kind = TokenKind::kNumber;
  tok->value = static_cast<int64_t>(v);
  tok->text = line.substr(b, *i - b);
  return true;
}

// The character an escape sequence of a ~"..." string stands for; false for
// an escape the language lacks.
bool Unescape(char e, char* c) {
  switch (e) {
    case 'n': *c = '\n'; return true;
    case 'r': *c = '\r'; return true;
    case 't': *c = '\t'; return true;
    case 'a': *c = '\a'; return true;
    case '\\': *c = '\\'; return true;
    case '"': *c = '"'; return true;
    default: return false;
  }
}

// A "..." string, or a ~"..." one with escape sequences.
bool LexString(const std::string& line, size_t* i, Token* tok, std::string* error) {
  const size_t n = line.size();
  bool escapes = line[*i] == '~';
  *i += escapes ? 2 : 1;
  std::string text;
  bool closed = false;
  while (*i < n) {
    char d = line[(*i)++];
    if (d == '"') {
      closed = true;
      break;
    }
    // The escaped character is consumed together with its backslash, so \" does not close the
    // string. In a plain string a backslash is an ordinary character.
    if (escapes && d == '\\' && *i < n) {
      char e = line[(*i)++];
      char c;
      if (!Unescape(e, &c)) {
        *error = std::string("Unknown escape sequence \\") + e + " in a string";
        return false;
      }
      text += c;
      continue;
    }
    text += d;
  }
  if (!closed) {
    *error = "Missing closing quote of a string";
    return false;
  }
  // No escape yields a zero character, so one found here stood in the source line itself.
  if (text.find('\0') != std::string::npos) {
    *error = "A string cannot hold a zero character";
    return false;
  }
  tok->kind = TokenKind::kString;
  tok->text = text;
  return true;
}

// A 'c' character constant of up to four characters, as a number.
bool LexCharacter(const std::string& line, size_t* i, Token* tok, std::string* error) {
  // There are no escapes here: the next quote closes the constant, and an empty one is refused.
  size_t close = line.find('\'', *i + 1);
  if (close == std::string::npos || close == *i + 1) {
    *error = "Malformed character constant";
    return false;
  }
  uint64_t v = 0;
  // The first character ends up in the highest byte: 'AB' is 65 * 256 + 66 = 16706.
  for (size_t k = *i + 1; k < close; ++k) v = (v << 8) | static_cast<unsigned char>(line[k]);
  if (close - *i - 1 > 4) {
    *error = "Character constant too long";
    return false;
  }
  tok->kind = TokenKind::kNumber;
  tok->value = static_cast<int64_t>(v);
  tok->text = line.substr(*i, close - *i + 1);
  *i = close + 1;
  return true;
}

// Punctuation: a two-character operator ("=<" and "=>" spelt "<=" and ">="),
// else a one-character one.
bool LexOperator(const std::string& line, size_t* i, Token* tok, std::string* error) {
  static const char* const kTwo[] = {"<>", "<=", ">=", "=<", "=>", "<<", ">>"};
  std::string two = line.substr(*i, 2);
  // Pairs go first, or "<=" would be read as "<" and "=". At the end of the line `two` holds one
  // character and matches none of them.
  for (const char* op : kTwo) {
    if (two == op) {
      tok->text = two == "=<" ? "<=" : two == "=>" ? ">=" : two;
      *i += 2;
      return true;
    }
  }
  static const std::string kOne = "+-*/%&|!~=<>(),.\\@:[]";
  char c = line[*i];
  if (kOne.find(c) == std::string::npos) {
    *error = std::string("Unexpected character '") + c + "'";
    return false;
  }
  // The kind is not set here; it is still the kOperator that LexLine gave the token.
  tok->text = std::string(1, c);
  ++*i;
  return true;
}

// The token that starts at line[*i], told by its first character.
bool LexToken(const std::string& line, const std::vector<Token>& before, size_t* i, Token* tok,
              std::string* error, bool wide) {
  const size_t n = line.size();
  char c = line[*i];
  if (IsNameStart(c) || (c == '#' && *i + 1 < n && IsNameStart(line[*i + 1]))) {
    LexName(line, i, tok);
    return true;
  }
  if (IsDigit(c)) return LexDecimal(line, i, tok, error, wide);
  if ((c == '$' || c == '%') && OperandExpected(before)) return LexPrefixedNumber(line, i, tok, error, wide);
  if (c == '"' || (c == '~' && *i + 1 < n && line[*i + 1] == '"')) return LexString(line, i, tok, error);
  if (c == '\'') return LexCharacter(line, i, tok, error);
  return LexOperator(line, i, tok, error);
}

}  // namespace

bool SameWord(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  // Both words must end together, so "End" does not match "EndIf".
  return i == a.size() && b[i] == 0;
}

// Changes A to Z only, whatever the locale; bytes above 127 stay as they are.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// A "\r" is removed only at the end, where lines with CRLF endings leave it.
std::string Trim(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t' || text[e - 1] == '\r')) --e;
  return text.substr(b, e - b);
}

bool LexLine(const std::string& line, LexedLine* out, std::string* error, bool wide) {
  out->tokens.clear();
  out->has_comment = false;
  out->comment.clear();
  size_t i = 0;
  const size_t n = line.size();
  while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i < n && line[i] == '!') {
    Token t{TokenKind::kInlineAsm, Trim(line.substr(i + 1))};
    // Inline assembly keeps everything, comments included, for the assembler.
    out->tokens.push_back(t);
    return true;
  }
  bool space = false;
  while (i < n) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      space = true;
      ++i;
      continue;
    }
    if (c == ';') {
      out->has_comment = true;
      out->comment = line.substr(i + 1);
      if (!out->comment.empty() && out->comment.back() == '\r') out->comment.pop_back();
      return true;
    }
    Token tok{TokenKind::kOperator, ""};
    tok.space_before = space;
    space = false;
    if (!LexToken(line, out->tokens, &i, &tok, error, wide)) return false;
    out->tokens.push_back(tok);
  }
  return true;
}

}  // namespace pbc
