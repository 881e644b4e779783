#include "userlib/command_variants.h"

#include "userlib/name_compare.h"
#include "userlib/text_fields.h"

namespace {

constexpr std::string_view kSuffixes[] = {"_DEBUG", "_MMX", "_SSE2", "_SSE", "_3DNOW", "_THREAD", "_UNICODE"};

}  // namespace

size_t FindOutsideQuotes(std::string_view text, char c, bool outside_parentheses) {
  bool quoted = false;
  int depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char t = text[i];
    if (t == '"') {
      quoted = !quoted;
      if (c != '"') continue;
    }
    if (quoted) continue;
    if (t == c && (!outside_parentheses || depth == 0)) return i;
    if (t == '(')
      ++depth;
    else if (t == ')' && depth > 0)
      --depth;
  }
  return std::string_view::npos;
}

std::vector<std::string_view> SplitParameters(std::string_view list) {
  std::vector<std::string_view> parameters;
  if (TrimBlanks(list).empty()) return parameters;
  for (;;) {
    const size_t comma = FindOutsideQuotes(list, ',', true);
    parameters.push_back(list.substr(0, comma));
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return parameters;
}

bool SplitVariantSuffixes(std::string_view name, std::string* base, std::string* suffixes) {
  std::string_view rest = name;
  for (bool found = true; found;) {
    found = false;
    for (std::string_view suffix : kSuffixes) {
      if (rest.size() > suffix.size() && FindNoCase(rest.substr(rest.size() - suffix.size()), suffix) == 0) {
        rest.remove_suffix(suffix.size());
        found = true;
        break;
      }
    }
  }
  if (rest.size() == name.size()) return false;
  *base = std::string(rest);
  *suffixes = std::string(name.substr(rest.size()));
  return true;
}

bool SplitChainPlace(std::string_view name, std::string* stem, int* place) {
  size_t digits = name.size();
  while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
  const std::string_view number = name.substr(digits);
  // A name that is only digits, or "Box02", or more digits than a place can be.
  if (digits == 0 || number.empty() || number[0] == '0' || number.size() > 4) return false;
  int value = 0;
  for (char c : number) value = value * 10 + (c - '0');
  if (value < 2) return false;
  *stem = std::string(name.substr(0, digits));
  *place = value;
  return true;
}
