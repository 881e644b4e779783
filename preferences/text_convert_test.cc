#include "preferences/text_convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

struct ConvertCase {
  const char* name;
  // Strings rather than C pointers, so that the embedded-zero case keeps all three of its bytes.
  std::string single_byte;
  std::string utf8;
};

TEST(TextConvertTest, Iso885915RoundTrips) {
  const ConvertCase cases[] = {
      {"empty", "", ""},
      {"ascii", "abc 123", "abc 123"},
      {"accents", "\xE9t\xE9 \xE0 Cr\xE8me", "\xC3\xA9t\xC3\xA9 \xC3\xA0 Cr\xC3\xA8me"},
      {"euro differs from Latin-1", "\xA4", "\xE2\x82\xAC"},
      {"oe ligature", "\xBD", "\xC5\x93"},
      {"embedded zero", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const ConvertCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Iso885915ToUtf8(c.single_byte), c.utf8);
    EXPECT_EQ(Utf8ToIso885915(c.utf8), c.single_byte);
  }
  // Covers every byte value except zero, which the table above already tests.
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Utf8ToIso885915(Iso885915ToUtf8(all)), all);
}

TEST(TextConvertTest, FailedConversionPassesTheBytes) {
  // Both causes of failure are here: malformed UTF-8, and valid characters without an ISO-8859-15
  // byte. There 0xA4 is the euro sign, which leaves U+00A4 no place.
  const std::string cases[] = {
      "\xC3",                  // cut sequence
      "ok \xFF\xFE",           // never UTF-8
      "\xC0\xA9",              // overlong
      "\xE4\xB8\xAD",          // a character ISO-8859-15 lacks
      "\xC2\xA4",              // U+00A4 is not in ISO-8859-15 either
  };
  for (const std::string& text : cases) {
    EXPECT_EQ(Utf8ToIso885915(text), text);
  }
}

TEST(TextConvertTest, Latin1CoversExactlyTheFirst256CodePoints) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = Latin1ToUtf8(all);
  // 128 ASCII bytes plus 256 for the upper half make 384.
  EXPECT_EQ(utf8.size(), 128u + 2 * 128u);  // two bytes for each code point from U+0080
  std::string back;
  ASSERT_TRUE(Utf8ToLatin1(utf8, &back));
  EXPECT_EQ(back, all);
  EXPECT_EQ(Latin1ToUtf8("\xA4"), "\xC2\xA4");

  const std::string refused[] = {"\xC4\x80" /* U+0100 */, "\xE2\x82\xAC", "\xC3", "\xE9",
                                 "\xC0\xA9", "\xED\xA0\x80" /* surrogate */};
  for (const std::string& text : refused) {
    // A leftover value shows that a refused conversion really empties the output.
    back = "stale";
    EXPECT_FALSE(Utf8ToLatin1(text, &back)) << text;
    EXPECT_EQ(back, "");
  }
  // Empty input is a success, so only the return value tells it from a refusal.
  ASSERT_TRUE(Utf8ToLatin1("", &back));
  EXPECT_EQ(back, "");
}

}  // namespace

// What a terminal shows of the program's texts: UTF-8 terminals get é as two
// bytes, a Latin-1 terminal the byte itself, an ASCII one a likeness or "?",
// never the raw byte that would show as a replacement character.
TEST(TextConvertTest, Latin1TextsReachTerminalsInTheirCharacterSet) {
  const std::string text =
      "n'a \xE9t\xE9 trouv\xE9"
      "e";
  EXPECT_EQ(Latin1ToCharset(text, "UTF-8"),
            "n'a \xC3\xA9t\xC3\xA9 trouv\xC3\xA9"
            "e");
  EXPECT_EQ(Latin1ToCharset(text, "ISO-8859-1"), text);
  const std::string ascii = Latin1ToCharset(text, "ANSI_X3.4-1968");
  EXPECT_EQ(ascii.size(), text.size());
  EXPECT_TRUE(std::all_of(ascii.begin(), ascii.end(), [](char c) { return (c & 0x80) == 0; })) << ascii;
  EXPECT_EQ(Latin1ToCharset(text, ""), text);
  EXPECT_EQ(Latin1ToCharset(text, "NO-SUCH-CHARSET"), text);
}
