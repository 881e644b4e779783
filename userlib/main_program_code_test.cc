#include "userlib/main_program_code.h"
#include "testing/files.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Case {
  const char* what;
  std::string source;
  std::vector<std::string> globals;
  int first_line;
};

TEST(MainProgramCodeTest, FindsWhatTheMainProgramWouldHaveSetAndNothingElse) {
  const Case cases[] = {
      {"declarations only",
       "Global a.l, b$\nDeclare F()\n#MAX = 10\nEnableExplicit\nStructure P\n  x.l = 1\nEndStructure\n",
       {},
       0},
      {"initialised globals, in source order, each once",
       "Global Version$ = \"Kit; 0.1\", count.l\nGlobal Count = 5 ; again\nGlobal *p = 0\n",
       {"Version$", "Count", "*p"},
       1},
      {"arrays, lists and maps made at the top level",
       "Dim Table.l(10)\nGlobal NewList Items.s()\nNewMap Names()\nGlobal Dim Grid(3, 3)\n",
       {"Table()", "Items()", "Names()", "Grid()"},
       1},
      {"assignments, to a variable, an element and a field",
       "x = 1\nTable(2) = 5\nPoint\\x = 3\nModule::Value = 4\n",
       {"x", "Table()", "Point", "Module::Value"},
       1},
      {"code inside procedures and macros is not main-program code",
       "ProcedureDLL.l Add(a, b)\n  Total = a + b\n  ProcedureReturn Total\nEndProcedure\n"
       "Macro Twice(x)\n  x = x * 2\nEndMacro\nProcedure Helper()\n  Dim t(3)\nEndProcedure\n",
       {},
       0},
      {"statements that set nothing still count, from their first line",
       "Global a.l\n\nOpenConsole()\nIf a = 1 : a = 2 : EndIf\nFor i = 0 To 3 : Next\n",
       {"a"},
       3},
      {"comparisons, labels, strings and comments are no assignments",
       "Start:\n; x = 1\nMessageRequester(\"a = b\", \"\")\n",
       {},
       3},
      {"statements after a colon, and a Define with values",
       "Define.l a = 1, b : Global c$ = \"x\"\n",
       {"a", "c$"},
       1},
      {"a data section and an import block hold no code",
       "DataSection\n  Label:\n  Data.l 1, 2\nEndDataSection\nImport \"libm.a\"\n  sin(x.d)\nEndImport\n",
       {},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MainProgramCode code = FindMainProgramCode(c.source);
    EXPECT_EQ(code.globals, c.globals);
    EXPECT_EQ(code.first_line, c.first_line);
  }
}

// The main program's code in included files counts, from the line that
// includes them; a file is read once, and one that cannot be read is passed
// over. The files come from the disk as a build reads them.
TEST(MainProgramCodeTest, IncludedFilesAreReadOnceFromTheSourcesFolder) {
  const qtest::ScratchDir scratch("quillon_maincode");
  ASSERT_TRUE(scratch.ok());
  const std::string& dir = scratch.path();
  const auto write = [&dir](const std::string& name, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(dir + name).parent_path());
    std::ofstream(dir + name, std::ios::binary) << text;
  };
  write("Kit.pb",
        "; the library\nXIncludeFile \"inc/Globals.pbi\" ; the globals\nIncludeFile \"Missing.pbi\"\n"
        "IncludeFile \"inc/Globals.pbi\"\nIncludeFile \"Kit.pb\"\nProcedureDLL Version()\n"
        "  IncludeFile \"inc/InProc.pbi\"\nEndProcedure\n");
  write("inc/Globals.pbi", "Global Version$ = \"Kit 0.1\"\nXIncludeFile \"inc/More.pbi\"\n");
  write("inc/More.pbi", "NewList Items()\nIncludeFile \"inc/Globals.pbi\"\n");
  write("inc/InProc.pbi", "Dim InProc(3)\n");
  Build build;
  build.settings.source_file = dir + "Kit.pb";
  build.settings.library_name = "Kit";
  WarnAboutMainProgramCode(build);
  EXPECT_EQ(build.main_code_notice.globals, (std::vector<std::string>{"Version$", "Items()"}));
  EXPECT_EQ(build.main_code_notice.first_line, 2);
  // Without a reader nothing is followed.
  EXPECT_EQ(FindMainProgramCode("XIncludeFile \"inc/Globals.pbi\"\n").first_line, 0);
}

}  // namespace
