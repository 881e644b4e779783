#include "userlib/asm_line_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// A line of the assembly is a place in it as long as its length fits;
// anything else (a longer line, a text outside the assembly) is a copy, and
// every form reads back its exact bytes.
TEST(AsmLineTextTest, APlaceInTheAssemblyOrACopyReadsTheSameBytes) {
  const std::string assembly =
      "format ELF\n  MOV eax,1\n" + std::string(AsmLineText::kPlaceMaxSize + 1, 'x') + "\n";
  const std::string_view whole(assembly);
  const std::string outside = "  MOV eax,1";
  struct Case {
    const char* what;
    std::string_view text;
    bool place;
  } cases[] = {
      {"first line", whole.substr(0, 10), true},
      {"inner line", whole.substr(11, 11), true},
      {"longest place", whole.substr(23, AsmLineText::kPlaceMaxSize), true},
      {"one byte too long", whole.substr(23, AsmLineText::kPlaceMaxSize + 1), false},
      {"up to the last byte", whole.substr(whole.size() - 1), true},
      {"a text elsewhere", outside, false},
      {"empty at the start", whole.substr(0, 0), true},
  };
  for (const Case& c : cases) {
    const AsmLineText line = AsmLineText::InAssembly(c.text, whole);
    EXPECT_EQ(line.IsPlace(), c.place) << c.what;
    EXPECT_EQ(line.view(), c.text) << c.what;
    if (c.place) {
      EXPECT_EQ(line.view().data(), c.text.data()) << c.what;
    }
    // A copy of a place is the same place; a copy of a text its own copy.
    const AsmLineText copy = line;
    EXPECT_EQ(copy.view(), c.text) << c.what;
    EXPECT_EQ(copy.IsPlace(), c.place) << c.what;
  }
  // Without an assembly nothing is a place.
  EXPECT_FALSE(AsmLineText::InAssembly(outside, std::string_view()).IsPlace());
}

TEST(AsmLineTextTest, ADetachedPlaceKeepsItsTextAfterTheAssemblyChanges) {
  std::string assembly = "format ELF\n  RET\n";
  AsmLineText line = AsmLineText::InAssembly(std::string_view(assembly).substr(11, 5), assembly);
  ASSERT_TRUE(line.IsPlace());
  line.Detach();
  EXPECT_FALSE(line.IsPlace());
  assembly.assign(assembly.size(), '?');
  EXPECT_EQ(line.view(), "  RET");
  // Moved and assigned texts keep their bytes; the moved-from one is empty.
  AsmLineText moved = std::move(line);
  EXPECT_EQ(moved.view(), "  RET");
  EXPECT_TRUE(line.empty());  // NOLINT(bugprone-use-after-move): the moved-from state is part of the contract
  AsmLineText assigned = "CALL x";
  assigned = moved;
  EXPECT_EQ(assigned.view(), "  RET");
}

// Texts of their own up to seven bytes are held in the eight bytes
// themselves, longer ones in a block: each length reads back its exact
// bytes (zero bytes included) through copies, moves and assignments, and a
// short text is never taken for a place.
TEST(AsmLineTextTest, ShortAndLongTextsOfTheirOwnKeepTheirBytes) {
  const std::string bytes = std::string("ab\0d", 4) + "efghijklmnop";
  for (size_t length = 0; length <= 12; ++length) {
    const std::string text = bytes.substr(0, length);
    AsmLineText own(text);
    EXPECT_EQ(own.view(), text) << length;
    EXPECT_FALSE(own.IsPlace()) << length;
    EXPECT_EQ(own.empty(), length == 0) << length;
    const AsmLineText copy = own;
    EXPECT_EQ(copy.view(), text) << length;
    AsmLineText moved = std::move(own);
    EXPECT_EQ(moved.view(), text) << length;
    AsmLineText assigned = "a longer text than seven bytes";
    assigned = copy;
    EXPECT_EQ(assigned.view(), text) << length;
    assigned = "x";
    EXPECT_EQ(assigned.view(), "x") << length;
    // Detaching a text of its own changes nothing.
    moved.Detach();
    EXPECT_EQ(moved.view(), text) << length;
  }
  // A copy of a short text has its own bytes: changing one leaves the other.
  AsmLineText first("Long");
  AsmLineText second = first;
  first = "Double";
  EXPECT_EQ(second.view(), "Long");
  EXPECT_EQ(first + ", x", "Double, x");
  EXPECT_EQ("(" + second + ")", "(Long)");
}

}  // namespace
