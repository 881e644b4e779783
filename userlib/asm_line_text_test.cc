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

}  // namespace
