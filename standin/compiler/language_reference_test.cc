// The language reference in standin/README.md against the compiler: every
// statement it lists compiles into a program that computes what the row
// says, every refusal it lists gives exactly its message, and its example
// builds and exits with the value it states.
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "standin/compiler/compiler_test_support.h"
#include "standin/library_file.h"

namespace {

using pbc_test::CompileAndRun;
using pbc_test::Lines;

// One row of the check: `source` is compiled and run, and must end with `exit_code`. `option`,
// when not null, is passed as one extra compiler argument; the two assembly rows use it for "-i".
struct StatementCase {
  const char* statement;  // the first column of the reference's table
  const char* source;
  int exit_code;
  const char* option = nullptr;
};

const StatementCase kStatements[] = {
    {"name = expression", "a = 40\nb.w = a + 2\nEnd b\n", 42},
    {"array(index) = expression", "Dim v.l(3)\nv(2) = 40\nv(3) = v(2) + 2\nEnd v(3)\n", 42},
    {"Name(arguments)",
     "Global n\nProcedure Bump(by)\n  n = n + by\nEndProcedure\nBump(40)\nBump(2)\nEnd n\n", 42},
    {"Define", "Define.w a = 40, b\nb = 2\nEnd a + b\n", 42},
    {"Global", "Global g.l = 40\nProcedure.l Get()\n  ProcedureReturn g + 2\nEndProcedure\nEnd Get()\n", 42},
    {"Protected",
     "Procedure.l F(x)\n  Protected.l y = 2, z\n  z = x + y\n  ProcedureReturn z\nEndProcedure\nEnd F(40)\n",
     42},
    {"Module … EndModule",
     "Module m\n  Global base.l = 40\n  Procedure.l Add(x.l)\n    ProcedureReturn base + x\n  EndProcedure\n "
     " End Add(2)\nEndModule\n",
     42},
    {"DeclareModule … EndDeclareModule",
     "DeclareModule m\n  Declare.l Add(x.l)\nEndDeclareModule\nModule m\n  Procedure.l Add(x.l)\n    "
     "ProcedureReturn x + 40\n  EndProcedure\n  End Add(2)\nEndModule\n",
     42},
    {"Static",
     "Procedure.l Count()\n  Static n.l = 39\n  n = n + 1\n  ProcedureReturn "
     "n\nEndProcedure\nCount()\nCount()\nEnd Count()\n",
     42},
    {"Dim", "Dim a.b(4)\nGlobal Dim c.l(1)\na(4) = 40 : c(1) = 2\nEnd a(4) + c(1)\n", 42},
    {"If … ElseIf … Else … EndIf",
     "x = 5\nIf x < 0\n  r = 1\nElseIf x = 5\n  r = 42\nElse\n  r = 3\nEndIf\nEnd r\n", 42},
    {"While … Wend", "i = 0\nWhile i < 42\n  i = i + 1\nWend\nEnd i\n", 42},
    {"Repeat … Until", "i = 0\nRepeat\n  i = i + 6\nUntil i >= 42\nEnd i\n", 42},
    {"Repeat … ForEver", "i = 0\nRepeat\n  i = i + 1\n  If i = 42 : Break : EndIf\nForEver\nEnd i\n", 42},
    {"For … To … Step … Next", "t = 0\nFor i = 12 To 0 Step -3\n  t = t + i\nNext i\nEnd t + 12\n", 42},
    {"Select … Case … Default … EndSelect",
     "x = 7\nSelect x\n  Case 1, 2\n    r = 1\n  Case 4 To 9\n    r = 42\n  Default\n    r = "
     "3\nEndSelect\nEnd r\n",
     42},
    {"Break",
     "t = 0\nFor a = 1 To 9\n  For b = 1 To 9\n    If b = 3 : Break 2 : EndIf\n    t = t + 21\n  "
     "Next\nNext\nEnd t\n",
     42},
    {"Continue", "t = 0\nFor i = 1 To 12\n  If i % 2 : Continue : EndIf\n  t = t + i\nNext\nEnd t\n", 42},
    {"ProcedureReturn",
     "Procedure.l F(x)\n  If x > 0\n    ProcedureReturn 42\n  EndIf\n  ProcedureReturn\nEndProcedure\nEnd "
     "F(1) + F(0)\n",
     42},
    {"End", "Procedure Quit()\n  End 42\nEndProcedure\nQuit()\nEnd 1\n", 42},
    {"Procedure … EndProcedure",
     "Procedure.l A(x) : ProcedureReturn x + 1 : EndProcedure\n"
     "ProcedureC.l B(x) : ProcedureReturn x + 2 : EndProcedure\n"
     "ProcedureDLL.l C(x, y = 3) : ProcedureReturn x + y : EndProcedure\n"
     "ProcedureCDLL.l D(*p) : ProcedureReturn PeekL(*p) : EndProcedure\n"
     "v.l = 32\nEnd A(1) + B(2) + C(1) + D(@v)\n",
     42},
    {"Declare",
     "Declare.l Later(x)\nDeclareDLL Other()\nEnd Later(40)\nProcedure.l Later(x)\n  ProcedureReturn x + "
     "2\nEndProcedure\n",
     42},
    {"Import … EndImport",
     "ImportC \"\"\n  strlen(text.s)\n  length(text.s) As \"strlen\"\nEndImport\nEnd strlen(\"forty\") * 8 + "
     "length(\"ab\")\n",
     42},
    {"Structure … EndStructure",
     "Structure Pair\n  a.l\n  *next\n  name$\n  cells.w[4]\nEndStructure\nEnd 42\n", 42},
    {"#Constant = value", "#Base = $20\n#Name$ = \"abcdefghij\"\nEnd #Base + Len(#Name$)\n", 42},
    {"EnableExplicit", "EnableExplicit\nDefine a = 40\nDisableExplicit\nb = 2\nEnd a + b\n", 42},
    {"Debug", "x = 42\nDebug x * 2\nEnd x\n", 42},
    {"! assembly", "x = 40\n! ADD dword [v_x],2\nEnd x\n", 42, "-i"},
    {"EnableASM … DisableASM", "x = 40\nEnableASM\nADD dword [v_x],1\nINC dword [v_x]\nDisableASM\nEnd x\n",
     42, "-i"},
};

std::string Readme() {
  std::string text, error;
  // placeholder
  EXPECT_TRUE(standin::ReadWholeFile(std::string(QUILLON_SOURCE_DIR) + "/standin/README.md", &text, &error)) << error;
  return text;
}

// The table rows of the README section `heading`: the backticked texts of
// each row that starts with one.
std::vector<std::vector<std::string>> TableRows(const std::string& readme, const std::string& heading) {
  std::vector<std::vector<std::string>> rows;
  // Rows count only between the wanted heading and the next line that starts with "#", whatever
  // its level.
  bool in_section = false;
  for (const std::string& line : Lines(readme)) {
    if (line.rfind("#", 0) == 0) {
      in_section = line == heading;
      continue;
    }
    // This also drops the table's header and separator lines, as they do not start with a
    // backticked cell.
    if (!in_section || line.rfind("| `", 0) != 0) continue;
    std::vector<std::string> cells;
    size_t at = 0;
    // Cells without backticks are stepped over, so a row's size is the number of its backticked
    // cells, not of its columns.
    for (;;) {
      size_t open = line.find("| `", at);
      if (open == std::string::npos) break;
      size_t close = line.find("` |", open + 3);
      if (close == std::string::npos) break;
      cells.push_back(line.substr(open + 3, close - open - 3));
      // Stops on the "|" that ends this cell, because the same "|" opens the next one. In "|
      // `Break` | `x` |" the first cell opens at 0 and closes at 8, so the search goes on at 10.
      at = close + 2;
    }
    rows.push_back(cells);
  }
  return rows;
}

TEST(LanguageReferenceTest, EveryStatementOfTheReferenceCompilesAndRuns) {
  SKIP_WITHOUT_RUNTIME();
  std::set<std::string> listed;
  for (const auto& row : TableRows(Readme(), "### Statements")) listed.insert(row.at(0));
  std::set<std::string> covered;
  for (const StatementCase& c : kStatements) covered.insert(c.statement);
  EXPECT_EQ(listed, covered) << "the reference's statement table and this test's cases differ";
  ASSERT_GE(listed.size(), 20u);
  for (const StatementCase& c : kStatements) {
    SCOPED_TRACE(c.statement);
    qtest::ScratchDir dir;
    std::string output;
    std::vector<std::string> extra;
    if (c.option) extra.push_back(c.option);
    EXPECT_EQ(CompileAndRun(dir, c.source, &output, extra), c.exit_code) << output;
  }
}

TEST(LanguageReferenceTest, EveryRefusalGivesItsMessage) {
  std::vector<std::vector<std::string>> rows = TableRows(Readme(), "### Refusals");
  // Without a minimum, a renamed heading or a reshaped table would give no rows and the loop would
  // pass without checking anything.
  ASSERT_GE(rows.size(), 20u);
  for (const auto& row : rows) {
    // The loop reads row[1], so a row must hold both the refused source and its message, each in
    // backticks.
    ASSERT_EQ(row.size(), 2u);
    SCOPED_TRACE(row[0]);
    pbc::CompileError error;
    EXPECT_TRUE(pbc_test::CompileToAsm(row[0] + "\n", &error).empty());
    // The refused source is the whole program, so the error has to fall on its first line.
    EXPECT_EQ(error.line, 1);
    EXPECT_EQ(error.message, row[1]);
  }
}

TEST(LanguageReferenceTest, TheExampleBuildsAndExitsWithItsValue) {
  SKIP_WITHOUT_RUNTIME();
  std::string readme = Readme();
  size_t section = readme.find("\n### Example\n");
  ASSERT_NE(section, std::string::npos);
  size_t open = readme.find("```purebasic\n", section);
  size_t close = readme.find("```\n", open + 1);
  ASSERT_NE(open, std::string::npos);
  ASSERT_NE(close, std::string::npos);
  std::string source = readme.substr(open + 13, close - open - 13);
  ASSERT_NE(readme.find("exits with 42", section), std::string::npos);
  qtest::ScratchDir dir;
  std::string output;
  EXPECT_EQ(CompileAndRun(dir, source, &output), 42) << output;
}

}  // namespace
