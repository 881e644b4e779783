#include "userlib/regex_slots.h"

#include <string>

#include <gtest/gtest.h>

namespace {

class RegexSlotsTest : public ::testing::Test {
 protected:
  void TearDown() override { RegexFreeAll(); }
};

TEST_F(RegexSlotsTest, ReplacesEveryMatchLiterally) {
  ASSERT_TRUE(RegexCreate(0, "\\bl_([a-z]+)\\b"));
  const struct {
    const char* subject;
    const char* replacement;
    const char* expected;
  } cases[] = {
      {"JMP l_loop", "PB_Loop", "JMP PB_Loop"},
      {"l_a l_b,l_c", "X", "X X,X"},
      {"ll_a l_a1", "X", "ll_a l_a1"},
      {"JMP l_loop", "$1\\0", "JMP $1\\0"},  // no group references in the replacement
      {"", "X", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RegexReplace(0, c.subject, c.replacement), c.expected) << c.subject;
  }
  EXPECT_TRUE(RegexMatch(0, "CALL l_x"));
  EXPECT_FALSE(RegexMatch(0, "CALL _l_x"));
}

TEST_F(RegexSlotsTest, ReplacementMayBeLongerThanTheSubject) {
  ASSERT_TRUE(RegexCreate(1, "a"));
  const std::string longer(500, 'z');
  EXPECT_EQ(RegexReplace(1, "aaaa", longer), longer + longer + longer + longer);
  ASSERT_TRUE(RegexCreate(1, "x*"));  // empty matches advance, no endless loop
  EXPECT_EQ(RegexReplace(1, "ab", "-"), "-a-b-");
}

TEST_F(RegexSlotsTest, EmptyAndFailedSlots) {
  EXPECT_FALSE(RegexIsSet(2));
  EXPECT_EQ(RegexReplace(2, "text", "x"), "");
  EXPECT_FALSE(RegexMatch(2, "text"));
  EXPECT_EQ(RegexReplace(-1, "text", "x"), "");
  ASSERT_TRUE(RegexCreate(2, "ok"));
  EXPECT_FALSE(RegexCreate(2, "(unclosed"));
  EXPECT_FALSE(RegexIsSet(2));  // a failed compile leaves the slot empty
  EXPECT_FALSE(RegexLastError().empty());
  EXPECT_FALSE(RegexCreate(-1, "a"));
}

TEST_F(RegexSlotsTest, ManySlotsStayIndependent) {
  for (int slot = 3; slot < 5003; ++slot) {
    ASSERT_TRUE(RegexCreate(slot, "f" + std::to_string(slot) + "\\b"));
  }
  EXPECT_EQ(RegexReplace(5002, "call f5002 f500", "PB_X"), "call PB_X f500");
  EXPECT_EQ(RegexReplace(500, "call f5002 f500", "PB_Y"), "call f5002 PB_Y");
  RegexFree(500);
  EXPECT_FALSE(RegexIsSet(500));
  EXPECT_TRUE(RegexIsSet(501));
  RegexFreeAll();
  EXPECT_FALSE(RegexIsSet(5002));
}

}  // namespace
