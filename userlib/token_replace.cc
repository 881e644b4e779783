#include "userlib/token_replace.h"

namespace {

bool IsTokenTerminator(char c) {
  switch (c) {
    case '(':
    case ' ':
    case ',':
    case '.':
    case '\r':
    case '\n':
    case ';':
    case ']':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string ReplaceToken(std::string_view text_in, std::string_view token, std::string_view replacement) {
  // With an empty token every terminator would be an occurrence that moves
  // the scan back by one character: the scan would never end.
  if (token.empty()) return std::string(text_in);

  std::string text(text_in);
  std::string out;
  out.reserve(text.size() + replacement.size());
  // A token at the very end of the text is replaced in the text itself once;
  // doing it again would never stop when the replacement ends with the token.
  bool end_replaced = false;
  size_t p = 0;  // characters of `text` consumed so far
  while (p != text.size()) {
    if (!end_replaced && text.size() >= token.size() && p == text.size() - token.size() &&
        std::string_view(text).substr(p) == token) {
      text.replace(p, token.size(), replacement);
      end_replaced = true;
      if (p == text.size()) break;
    }
    // Copy character p + 1 (1-based), then look for the token starting there.
    out.push_back(text[p]);
    ++p;
    const size_t start = p - 1;
    if (start + token.size() < text.size() && std::string_view(text).substr(start, token.size()) == token &&
        IsTokenTerminator(text[start + token.size()])) {
      out.pop_back();
      out.append(replacement);
      p = p + token.size() - 1;
    }
  }
  return out;
}
