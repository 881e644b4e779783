#include "userlib/asm_names.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// Names copied into the set and names it only refers to are found alike,
// across the growth of its table, and names it does not hold (a prefix, a
// longer name, another case) are not; a name too long for a packed slot is
// held beside the table.
TEST(AsmNameSetTest, HoldsCopiedKeptAndVeryLongNames) {
  std::vector<std::string> kept;
  for (int i = 0; i < 5000; ++i) kept.push_back("_Procedure" + std::to_string(i));
  const std::string very_long(200000, 'v');
  AsmNameSet set;
  for (int i = 0; i < 5000; ++i) {
    set.insert("PB_Func" + std::to_string(i));  // a temporary: the set copies it
    set.insert_kept(kept[i]);
  }
  set.insert_kept(very_long);
  set.insert("");
  for (int i = 0; i < 5000; ++i) {
    EXPECT_TRUE(set.contains("PB_Func" + std::to_string(i))) << i;
    EXPECT_TRUE(set.contains(kept[i])) << i;
  }
  EXPECT_TRUE(set.contains(very_long));
  for (const std::string_view absent :
       {std::string_view("PB_Func"), std::string_view("PB_Func5000"), std::string_view("pb_func1"),
        std::string_view("_Procedure12x"), std::string_view(very_long).substr(1), std::string_view("")}) {
    EXPECT_FALSE(set.contains(absent)) << absent.substr(0, 20);
  }
  // A set sized ahead holds the same.
  AsmNameSet sized;
  sized.reserve(10000);
  for (const std::string& name : kept) sized.insert_kept(name);
  for (const std::string& name : kept) EXPECT_TRUE(sized.contains(name));
  EXPECT_FALSE(sized.contains("PB_Func1"));
}

}  // namespace
