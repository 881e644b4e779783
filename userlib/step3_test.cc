#include "userlib/step3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/build_log.h"
#include "core/process.h"
#include "core/settings.h"
#include "userlib/step2_data.h"
#include "userlib/step_test_support.h"

namespace {

using step_test::Exists;
using step_test::Logged;
using step_test::LoggedFrom;
using step_test::ReadFile;
using step_test::TestdataPath;
using step_test::WriteFile;

const char kValidAsm[] = "format ELF\npublic PB_Add\nPB_Add:\nmov eax,[esp+4]\nadd eax,[esp+8]\nret 8\n";

class Step3Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    step_test::StartProject(dir_.path() + "proj/", "Math Tools");
    step_test::OpenLogAndScript();
    gConf.sPath_FASM = FindProgram("fasm", getenv("PATH") ? getenv("PATH") : "");
    ASSERT_FALSE(gConf.sPath_FASM.empty()) << "fasm is part of the tool set";
  }
  void AddEntry(const std::string& name, const char* asm_text) {
    LL_DLLFunctions.AddLast().FuncName = name;
    if (asm_text != nullptr) WriteFile(gProject.sDirAsm + name + ".asm", asm_text);
  }
  std::vector<std::string> ScriptLines() {
    std::vector<std::string> lines;
    std::string text = step_test::ScriptSoFar();
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(text.substr(start, end - start));
    }
    return lines;
  }

  step_test::TempDir dir_;
};

TEST_F(Step3Test, EmptyFunctionTableAssemblesNothing) {
  gConf.sPath_FASM = dir_.path() + "no-such-fasm";
  EXPECT_EQ(Quillon_Userlib_Step3(), 0);
  EXPECT_EQ(gStepProgress, 4);
  EXPECT_TRUE(ScriptLines().empty());
}

TEST_F(Step3Test, AssemblesEveryEntryIntoItsObject) {
  AddEntry("Add", kValidAsm);
  AddEntry("Math_Tools_Init", "format ELF\npublic PB_Math_Tools_Init\nPB_Math_Tools_Init:\nret\n");
  gBuildErrorDetail = "left from before";

  EXPECT_EQ(Quillon_Userlib_Step3(), 0);

  EXPECT_GT(ReadFile(gProject.sDirObj + "Add.o").size(), 0u);
  EXPECT_EQ(ReadFile(gProject.sDirObj + "Math_Tools_Init.o").substr(0, 4), "\x7f" "ELF");
  EXPECT_EQ(gBuildErrorDetail, "");
  // The assembler's banner comes out as an output block; no error block.
  EXPECT_TRUE(Logged("  FASM String"));
  EXPECT_FALSE(Logged("  FASM Error"));
  std::vector<std::string> script = ScriptLines();
  ASSERT_EQ(script.size(), 2u);
  EXPECT_EQ(script[0], ShellQuote(gConf.sPath_FASM) + " " + ShellQuote(gProject.sDirAsm + "Add.asm") + " " +
                           ShellQuote(gProject.sDirObj + "Add.o"));
  // The log shows the command as the runner receives it: quoted paths.
  EXPECT_TRUE(Logged("  \"" + gConf.sPath_FASM + "\" \"" + gProject.sDirAsm + "Add.asm\" \"" + gProject.sDirObj +
                     "Add.o\""));
}

TEST_F(Step3Test, MissingAssemblyFileStopsWithTheAssemblersError) {
  AddEntry("Missing", nullptr);
  AddEntry("Add", kValidAsm);

  EXPECT_EQ(Quillon_Userlib_Step3(), 18);

  EXPECT_EQ(gBuildErrorDetail, "  error: source file not found.\n");
  EXPECT_TRUE(Logged("  FASM Error"));
  EXPECT_TRUE(Logged("  error: source file not found.\n"));
  // The failing entry still has its script line; the next one never ran.
  EXPECT_EQ(ScriptLines().size(), 1u);
  EXPECT_FALSE(Exists(gProject.sDirObj + "Add.o"));
}

TEST_F(Step3Test, AssemblerSyntaxErrorGivesEighteenWithEveryErrorLine) {
  AddEntry("Broken", "format ELF\nfoo bar\n");
  EXPECT_EQ(Quillon_Userlib_Step3(), 18);
  EXPECT_NE(gBuildErrorDetail.find("  error: illegal instruction.\n"), std::string::npos);
  EXPECT_NE(gBuildErrorDetail.find("  foo bar\n"), std::string::npos);
}

TEST_F(Step3Test, ErrorLinesAfterTheOutputEndedStillCount) {
  gConf.sPath_FASM = TestdataPath("fasm_late_errors.sh");
  AddEntry("Late", kValidAsm);

  EXPECT_EQ(Quillon_Userlib_Step3(), 18);

  // Trimmed, blank lines dropped, inner spacing kept.
  EXPECT_EQ(gBuildErrorDetail, "  late error one\n  late error two\n");
  const std::string output = "  flat assembler stand-in\n  two  inner  blanks\n";
  std::vector<std::string> block = LoggedFrom("  FASM String");
  ASSERT_GE(block.size(), 5u);
  EXPECT_EQ(block[1], output);
  EXPECT_EQ(block[2], "  FASM Error");
  EXPECT_EQ(block[3], gBuildErrorDetail);
  EXPECT_EQ(block[4], "  ");  // the separator: time and indentation only
}

TEST_F(Step3Test, BothPipesFullNeverStall) {
  gConf.sPath_FASM = TestdataPath("fasm_flood.sh");
  AddEntry("Flood", kValidAsm);

  EXPECT_EQ(Quillon_Userlib_Step3(), 18);

  EXPECT_EQ(std::count(gBuildErrorDetail.begin(), gBuildErrorDetail.end(), '\n'), 4000);
  EXPECT_NE(gBuildErrorDetail.find("  error line 3999 "), std::string::npos);
  std::vector<std::string> block = LoggedFrom("  FASM String");
  ASSERT_GE(block.size(), 2u);
  EXPECT_EQ(block[1].rfind("  begun and ended\n  output line 0 ", 0), 0u);
  EXPECT_EQ(std::count(block[1].begin(), block[1].end(), '\n'), 4001);
}

TEST_F(Step3Test, PathsWithBlanksReachTheAssemblerWhole) {
  step_test::StartProject(dir_.path() + "with blank $(x)/", "Lib");
  step_test::OpenLogAndScript();
  gConf.sPath_FASM = TestdataPath("fasm_args.sh");
  AddEntry("Add", kValidAsm);

  EXPECT_EQ(Quillon_Userlib_Step3(), 0);

  EXPECT_EQ(ReadFile(gProject.sDirObj + "Add.o"), "object");
  std::vector<std::string> block = LoggedFrom("  FASM String");
  ASSERT_GE(block.size(), 2u);
  EXPECT_EQ(block[1], "  arg [" + gProject.sDirAsm + "Add.asm]\n  arg [" + gProject.sDirObj + "Add.o]\n");
  // Replayed by a shell, the script passes the same two arguments: the
  // "$(x)" in the folder name stays a name.
  ASSERT_EQ(ScriptLines().size(), 1u);
  std::filesystem::remove(gProject.sDirObj + "Add.o");
  ASSERT_EQ(std::system(("sh " + ShellQuote(gProject.sDirBat + "Script.sh") + " >/dev/null").c_str()), 0);
  EXPECT_EQ(ReadFile(gProject.sDirObj + "Add.o"), "object");
}

TEST_F(Step3Test, AssemblerThatCannotStartGivesNineteen) {
  gConf.sPath_FASM = dir_.path() + "no-such-fasm";
  AddEntry("Add", kValidAsm);

  EXPECT_EQ(Quillon_Userlib_Step3(), 19);

  EXPECT_TRUE(Logged("  Error in RunProgram FASM"));
  EXPECT_EQ(ScriptLines().size(), 1u);
}

TEST_F(Step3Test, PathWithDoubleQuoteIsNotHandedToTheRunner) {
  step_test::StartProject(dir_.path() + "quote\"d/", "Lib");
  step_test::OpenLogAndScript();
  gConf.sPath_FASM = TestdataPath("fasm_args.sh");
  AddEntry("Add", kValidAsm);

  EXPECT_EQ(Quillon_Userlib_Step3(), 19);
  EXPECT_FALSE(Exists(gProject.sDirObj + "Add.o"));
}

}  // namespace
