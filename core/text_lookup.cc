#include "core/text_lookup.h"

std::string FillIn(const std::string& pattern, const std::vector<std::string>& args) {
  std::string out;
  out.reserve(pattern.size());
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
    const size_t k = next >= '1' && next <= '9' ? static_cast<size_t>(next - '1') : args.size();
    if (pattern[i] == '%' && k < args.size()) {
      out += args[k];
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}
