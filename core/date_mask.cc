/*
 * Expands a mask in one left-to-right pass: ordinary characters are copied, and the text after a
 * "%" is compared with the date tokens, whose values come from a single conversion to local time.
 */
#include "core/date_mask.h"

#include <cstdio>

#include "core/text_util.h"

namespace {

// `pos` may equal the mask's size (a "%" at its end) but not exceed it, or the unsigned
// subtraction would wrap.
bool TokenAt(std::string_view mask, size_t pos, std::string_view token) {
  if (mask.size() - pos < token.size()) return false;
  for (size_t i = 0; i < token.size(); ++i) {
    if (FoldAscii(mask[pos + i]) != token[i]) return false;
  }
  return true;
}

std::string TwoDigits(int value) {
  char text[16];
  snprintf(text, sizeof text, "%02d", value);
  return text;
}

}  // namespace

std::string FormatDate(std::string_view mask, time_t when) {
  struct tm fields {};
  localtime_r(&when, &fields);
  const int year = fields.tm_year + 1900;
  std::string out;
  size_t i = 0;
  while (i < mask.size()) {
    if (mask[i] != '%') {
      out += mask[i++];
      continue;
    }
    const size_t at = i + 1;
    // Must come before "yy", which would otherwise match first and turn "%yyyy" into "11yy" for
    // 2011.
    if (TokenAt(mask, at, "yyyy")) {
      char text[16];
      snprintf(text, sizeof text, "%04d", year);
      out += text;
      i = at + 4;
      continue;
    }
    struct {
      std::string_view token;
      int value;
    } const two[] = {{"yy", year % 100},        {"mm", fields.tm_mon + 1}, {"dd", fields.tm_mday},
                     {"hh", fields.tm_hour},    {"ii", fields.tm_min},     {"ss", fields.tm_sec}};
    bool replaced = false;
    for (const auto& t : two) {
      if (TokenAt(mask, at, t.token)) {
        out += TwoDigits(t.value);
        i = at + 2;
        replaced = true;
        break;
      }
    }
    if (!replaced) {
      out += '%';
      i = at;
    }
  }
  return out;
}
