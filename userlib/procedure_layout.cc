/*
 * Classifies single lines of assembly text by their words and keeps no state between calls, so the
 * caller has to pair a declaration comment with the label line after it. Declaration keywords
 * match in any letter case, while the words of a section line must match exactly.
 */
#include "userlib/procedure_layout.h"

#include "userlib/name_compare.h"
#include "userlib/text_fields.h"

const DeclarationKeyword* FindDeclarationKeyword(std::string_view word) {
  // Static, because callers receive a pointer into this table.
  static constexpr DeclarationKeyword kKeywords[] = {
      {"proceduredll", "StdCall", 1},
      {"procedure", "StdCall", 0},
      {"procedurecdll", "CDecl", 1},
      {"procedurec", "CDecl", 0},
  };
  for (const DeclarationKeyword& k : kKeywords) {
    if (EqualsNoCase(word, k.word)) return &k;
  }
  return nullptr;
}

bool IsDeclarationComment(std::string_view line) {
  const std::string_view text = TrimBlanks(line);
  if (text.size() <= 2 || text[0] != ';') return false;
  return FindDeclarationKeyword(Before(TrimBlanks(Field(text.substr(2), 1)), '.')) != nullptr;
}

bool IsProcedureLabelLine(std::string_view line) {
  std::string_view text = TrimBlanks(line);
  constexpr std::string_view kStem = "_Procedure";
  if (!StartsWith(text, kStem) || !EndsWith(text, ":")) return false;
  // For "_Procedure12:" this keeps 13 - 10 - 1 = 2 characters, "12".
  text = text.substr(kStem.size(), text.size() - kStem.size() - 1);
  // Without this test "_Procedure:" would pass, since the digit loop would find nothing to reject.
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool IsCodeSectionLine(std::string_view line) {
  const std::string_view text = TrimBlanks(line);
  if (Field(text, 1) != "section") return false;
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && text[at] == ' ') ++at;
    const size_t start = at;
    while (at < text.size() && text[at] != ' ') ++at;
    const std::string_view word = text.substr(start, at - start);
    if (word == "executable" || word == "code") return true;
  }
  return false;
}
