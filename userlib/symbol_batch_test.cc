#include <random>
#include <string>
#include <vector>

#include "userlib/regex_slots.h"
#include "gtest/gtest.h"
#include "userlib/step2_data.h"
#include "userlib/symbol_scan.h"

namespace {

class SymbolBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(RegexCreate(0, "^((?i)e)[a-z]{1}x"));
    ASSERT_TRUE(RegexCreate(1, "^((?i)e)[a-z]{1}p"));
    ASSERT_TRUE(RegexCreate(2, "^((?i)e)[a-z]{1}i"));
  }
  void TearDown() override { RegexFreeAll(); }

  // The list after AddSymbol for each operand in turn, from `start`.
  static std::vector<std::string> OneByOne(const std::vector<std::string>& start,
                                           const std::vector<std::string>& operands) {
    std::vector<std::string> symbols = start;
    for (const std::string& s : operands) AddSymbol(symbols, s);
    return symbols;
  }
  static std::vector<std::string> Batched(const std::vector<std::string>& start,
                                          const std::vector<std::string>& operands) {
    std::vector<std::string> symbols = start;
    SymbolBatch batch(symbols);
    for (const std::string& s : operands) batch.Add(s);
    batch.Finish();
    return symbols;
  }
};

TEST_F(SymbolBatchTest, GivesWhatAddingOneByOneGives) {
  const std::vector<std::vector<std::string>> cases = {
      {"_S1", "_S2", "_S10", "v_count", "_S1", "t_x"},
      // Names that differ in case only, where the list's own search decides.
      {"a", "B", "b", "A", "a", "b", "B"},
      {"_Sa", "_SA", "_sA", "_SA", "_sa"},
      // Registers, numbers and offsets are filtered the same way.
      {"eax", "ESP", "12", "-3", "v_total+8", "v_total", "V_TOTAL+4", "+8"},
  };
  for (const std::vector<std::string>& operands : cases) {
    EXPECT_EQ(Batched({}, operands), OneByOne({}, operands)) << operands.front();
  }
  EXPECT_EQ(Batched({"b", "c"}, {"a", "C", "B", "d"}), OneByOne({"b", "c"}, {"a", "C", "B", "d"}));
}

// Many short names over few letters of both cases: every collision of names
// that differ in case alone, in many orders.
TEST_F(SymbolBatchTest, AgreesOnRandomRunsFullOfCaseVariants) {
  std::mt19937 random(20261222);
  const std::string letters = "aAbB_1";
  for (int run = 0; run < 300; ++run) {
    std::vector<std::string> operands;
    const int count = 1 + static_cast<int>(random() % 40);
    for (int i = 0; i < count; ++i) {
      std::string name;
      const int length = 1 + static_cast<int>(random() % 3);
      for (int k = 0; k < length; ++k) name += letters[random() % letters.size()];
      operands.push_back(name);
    }
    ASSERT_EQ(Batched({}, operands), OneByOne({}, operands)) << "run " << run;
  }
}

}  // namespace
