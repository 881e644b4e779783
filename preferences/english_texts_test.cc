#include "core/english_texts.h"

#include <gtest/gtest.h>

#include <string>

#include "core/text_ids.h"
#include "preferences/language.h"

namespace {

// The table is made from the English file when the program is built, by a
// tool with its own copy of the reader's rules; the file read by the reader
// itself must give the same bytes for every index (quotes, backslashes and
// "%1" included), and nothing past its end.
TEST(EnglishTextsTest, EveryTextOfTheShippedEnglishFileIsBuiltIn) {
  ASSERT_TRUE(LoadLanguageFile(std::string(QUILLON_SOURCE_DIR) + "/prefs/Lng_English.ini"));
  const int count = LanguageTextCount();
  ASSERT_GT(count, kTextProjectRootTaken);
  for (int index = 0; index < count; ++index) {
    EXPECT_EQ(BuiltinEnglishText(index), LanguageText(index)) << "text " << index;
  }
  EXPECT_FALSE(BuiltinEnglishText(kTextProjectRootTaken).empty());
  EXPECT_EQ(BuiltinEnglishText(-1), "");
  EXPECT_EQ(BuiltinEnglishText(count), "");
}

}  // namespace
