#include "userlib/symbol_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "userlib/library_analysis.h"
#include "userlib/step2_data.h"
#include "userlib/writers_test_support.h"

namespace {

using writers_test::WritersTest;
using Names = std::vector<std::string>;

// "-" and "  " give 1 because no character is left for the digit loop to reject, while "- 1" fails
// on the blank behind the sign.
TEST(IsNumericTest, Table) {
  const struct {
    const char* text;
    int32_t expected;
  } cases[] = {
      {"", 0},   {"12", 1},  {"-3", 1},  {" 7 ", 1},  {"-", 1},    {"  ", 1},
      {"1a", 0}, {"--1", 0}, {"+1", 0},  {"1.5", 0},  {"- 1", 0},  {"0x10", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(IsNumeric(c.text), c.expected) << "\"" << c.text << "\"";
}

class AddSymbolTest : public WritersTest {};

TEST_F(AddSymbolTest, IgnoresRegistersAndNumbers) {
  for (const char* ignored : {"eax", "esp+4", "12", "-3", "Ebx", "esi", "edi+8", "ebp", "ecx_temp", "+4", "8+v_a",
                              "", "EAX", "rax", "rsp+8", "rbp-16", "R15", "r8d", "r10w", "r11b", "spl", "sil",
                              "dil", "ax", "cl", "st0", "mm7", "xmm15", "ymm3", "fs", "cr0", "dword", "qword",
                              "ptr", "rva", "0FFh", "rcx*8+v_x"}) {
    AddSymbol(Analysis(build).symbols, ignored);
    EXPECT_TRUE(Analysis(build).symbols.empty()) << ignored;
    Analysis(build).symbols.clear();
  }
}

TEST_F(AddSymbolTest, AddsNamesOnceInCaseInsensitiveOrder) {
  // Registers are never symbols, in whatever letter case.
  for (const char* s : {"v_total+8", "v_count", "EAX", "_S1", "Math_Tools_Clamp", "v_total", "eSp", "v_count"}) {
    AddSymbol(Analysis(build).symbols, s);
  }
  EXPECT_EQ(Analysis(build).symbols, (Names{"_S1", "Math_Tools_Clamp", "v_count", "v_total"}));
}

TEST_F(AddSymbolTest, NamesEqualIgnoringCase) {
  // With one element the probe is exact, so the other spelling goes in,
  // after the first; from two elements on the case-blind middle probe takes
  // a third spelling as listed.
  AddSymbol(Analysis(build).symbols, "abc");
  AddSymbol(Analysis(build).symbols, "ABC");
  EXPECT_EQ(Analysis(build).symbols, (Names{"abc", "ABC"}));
  AddSymbol(Analysis(build).symbols, "Abc");
  EXPECT_EQ(Analysis(build).symbols, (Names{"abc", "ABC"}));
}

TEST(FindSymbolTest, FindsEveryListedNameOfASortedList) {
  // The loop ends once one slot is left, so "Z" is found by the exact probe: the middles 4, 7 and
  // 8 move the lower bound to 5, 8 and then 9, where it stands.
  const Names symbols = {"_S1", "_S2", "a", "b", "c", "Math_X", "PB_Y", "v_a", "v_b", "Z"};
  for (const std::string& name : symbols) EXPECT_TRUE(FindSymbol(symbols, name)) << name;
  for (const char* name : {"", "_S0", "aa", "q", "zz", "v_c"}) EXPECT_FALSE(FindSymbol(symbols, name)) << name;
  EXPECT_FALSE(FindSymbol({}, "a"));
}

// Labels of the procedures named (procedure, label line), in this order.
std::vector<ProcLabel> Labels(std::initializer_list<std::pair<const char*, const char*>> labels) {
  static ProcNamePool names;
  std::vector<ProcLabel> made;
  for (const auto& [name, label] : labels) made.push_back(ProcLabel{names, name, label});
  return made;
}

TEST(FindProcLabelTest, OnlyTheProcedureOwnLabelsCount) {
  const std::vector<ProcLabel> labels = Labels({{"F", "l_a:"}, {"G", "l_b:"}, {"F", "l_c:"}, {"G", "l_d:"}});
  EXPECT_TRUE(FindProcLabel(labels, "l_a:", "F"));
  EXPECT_TRUE(FindProcLabel(labels, "l_c:", "F"));
  EXPECT_FALSE(FindProcLabel(labels, "l_b:", "F"));
  EXPECT_TRUE(FindProcLabel(labels, "l_b:", "G"));
  EXPECT_FALSE(FindProcLabel(labels, "L_A:", "F"));
  EXPECT_FALSE(FindProcLabel(labels, "l_e:", "F"));
  EXPECT_FALSE(FindProcLabel({}, "l_a:", "F"));
  EXPECT_FALSE(FindProcLabel(Labels({{"F", "l_z:"}}), "l_a:", "F"));
  EXPECT_TRUE(FindProcLabel(Labels({{"F", "l_z:"}}), "l_z:", "F"));
}

TEST(FindProcLabelTest, SameLabelInAnotherProcedureDoesNotHideTheOwnOne) {
  // A bisection's middle probe meets G's "l_c:" first; F's own "l_c:" after
  // it is still found, and so is the one of H that differs in case only.
  const std::vector<ProcLabel> labels =
      Labels({{"G", "l_a:"}, {"G", "l_b:"}, {"G", "l_c:"}, {"F", "l_c:"}, {"H", "L_C:"}});
  EXPECT_TRUE(FindProcLabel(labels, "l_c:", "F"));
  EXPECT_TRUE(FindProcLabel(labels, "l_c:", "G"));
  EXPECT_TRUE(FindProcLabel(labels, "L_C:", "H"));
  EXPECT_FALSE(FindProcLabel(labels, "l_c:", "H"));
  EXPECT_FALSE(FindProcLabel(labels, "l_b:", "F"));
  const std::vector<ProcLabel> many = Labels({{"A", "l_exit:"},
                                              {"B", "l_exit:"},
                                              {"C", "l_exit:"},
                                              {"D", "l_exit:"},
                                              {"E", "l_exit:"},
                                              {"F", "l_exit:"},
                                              {"G", "l_exit:"}});
  for (const char* name : {"A", "B", "C", "D", "E", "F", "G"}) EXPECT_TRUE(FindProcLabel(many, "l_exit:", name));
}

class CollectLineSymbolsTest : public WritersTest {};

TEST_F(CollectLineSymbolsTest, Table) {
  writers_test::SetLabels(build, {{"Add", "l_add_done:"}, {"Other", "l_other:"}});
  const struct {
    const char* line;
    Names expected;
  } cases[] = {
      {"PUSH dword [v_count]", {"v_count"}},
      {"CALL Math_Tools_Clamp", {"Math_Tools_Clamp"}},
      {"MOV eax,_S1", {"_S1"}},
      {"JMP l_add_done", {}},
      {"JMP l_other", {"l_other"}},
      {"RET 8", {}},
      {"MOV dword [v_a], _S1", {"v_a"}},
      {"MOV eax,[v_b] ; [v_c]", {"v_b"}},
      {"; CALL foo", {}},
      {";MOV eax,[v_x]", {}},
      {"l_add_done:", {}},
      {"_S9:", {}},
      {"PUSH dword [esp+4]", {}},
      {"push 12", {}},
      {"call PB_Gadget", {"PB_Gadget"}},
      {"CALL dword [PB_Gadget+4]", {"PB_Gadget"}},
      {"PUSH _S2", {"_S2"}},
      {"MOV eax,dword [ebp+8]", {}},
      {"MOV ecx,[ ]", {}},
      {"LEA eax,[_S3]", {"_S3"}},
      {"MOV eax,_S4 l_other", {"_S4"}},
      {"MOV eax,x_l_zz y", {"l_zz"}},
      {"  MOV eax,_S5  ", {"_S5"}},
  };
  for (const auto& c : cases) {
    Analysis(build).symbols.clear();
    CollectLineSymbols(Analysis(build), "Add", c.line);
    EXPECT_EQ(Analysis(build).symbols, c.expected) << c.line;
  }
}

}  // namespace
