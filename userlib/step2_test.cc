#include "userlib/step2.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/build_cancel.h"
#include "userlib/regex_slots.h"
#include "core/result_codes.h"
#include "core/build.h"
#include "core/build_observer.h"
#include "gtest/gtest.h"
#include "userlib/analysis_test_support.h"
#include "userlib/library_analysis.h"
#include "userlib/step2_data.h"
#include "userlib/step_test_support.h"
#include "testing/logged_texts.h"
#include "testing/files.h"

namespace {

const std::vector<std::string> kAnnouncements = {
    "  Load the content of purebasic.asm in memory",
    "  Create Functions List from Pure & User Libraries",
    "  Extracts information for the future creation of the DESC File",
    "  Remove some ASM code",
    "  Create ASM Files",
    "  Init Function Code",
    "  Shared Code",
};

// A project "Math Tools" in a fresh folder, an empty installation, the log
// collecting and the register patterns of Step 0 in place.
class Step2Test : public ::testing::Test {
 protected:
  Build build;
  void SetUp() override {
    step_test::StartProject(build, dir_.path() + "proj/", "Math Tools");
    step_test::OpenLogAndScript(build);
    build.settings.tools.purebasic_dir = dir_.path() + "purebasic/";
    ASSERT_TRUE(RegexCreate(0, "^((?i)e)[a-z]{1}x"));
    ASSERT_TRUE(RegexCreate(1, "^((?i)e)[a-z]{1}p"));
    ASSERT_TRUE(RegexCreate(2, "^((?i)e)[a-z]{1}i"));
  }
  void TearDown() override {
    RegexFreeAll();
    Analysis(build).ReleaseAssembly();
  }

  void WriteAssembly(const std::string& text) {
    qtest::WriteFile(build.settings.project_dir + "purebasic.asm", text);
  }
  void WriteFixtureAssembly() {
    WriteAssembly(qtest::ReadFile(std::string(QUILLON_TESTDATA_DIR) + "/analysis/two_procedures.asm"));
  }
  // The lines logged at level 2 (two blanks, then the text).
  std::vector<std::string> Announced() const {
    std::vector<std::string> out;
    for (const std::string& text : qtest::LoggedTexts(build)) {
      if (text.size() > 2 && text.compare(0, 2, "  ") == 0 && text[2] != ' ') out.push_back(text);
    }
    return out;
  }
  std::vector<std::string> TableNames() {
    std::vector<std::string> names;
    for (const DLLFunction& f : Analysis(build).functions) names.push_back(f.name);
    return names;
  }

  qtest::ScratchDir dir_{"quillon-analysis"};
};

TEST_F(Step2Test, RunsTheSubStepsInOrderOnTheLoadedAssembly) {
  WriteFixtureAssembly();
  EXPECT_EQ(Quillon_Userlib_Step2(build), kResultStepDone);
  EXPECT_EQ(Announced(), kAnnouncements);
  // The writers saw the table and the code lines that the analysis made,
  // and the init function was generated.
  EXPECT_EQ(TableNames(), (std::vector<std::string>{"Add", "Add2", "Clamp", "Math_Tools_Init", "Math_Tools_Shared"}));
  const std::string add = qtest::ReadFile(build.settings.asm_dir + "Add.asm");
  EXPECT_NE(add.find("_Procedure0:\nPB_Add:\nMOV eax,dword [esp+4]\n"), std::string::npos) << add;
  EXPECT_TRUE(qtest::Exists(build.settings.asm_dir + "Math_Tools_Init.asm"));
  EXPECT_TRUE(qtest::Exists(build.settings.asm_dir + "Math_Tools_Shared.asm"));
}

TEST_F(Step2Test, TheSourcesOwnInitFunctionServes) {
  WriteAssembly(analysis_test::Lines({"format ELF", "; ProcedureDLL Tools_Init()", "macro MP0{", "_Procedure0:",
                                      "RET", "}"}));
  EXPECT_EQ(Quillon_Userlib_Step2(build), kResultStepDone);
  EXPECT_EQ(Announced(), kAnnouncements);
  EXPECT_EQ(TableNames(), (std::vector<std::string>{"Tools_Init", "Math_Tools_Shared"}));
}

// PureBasic calls the init and end functions with no arguments: one that
// takes parameters stops the build, and the message names it.
TEST_F(Step2Test, AnInitOrEndFunctionWithParametersStopsStepTwo) {
  const struct {
    const char* declaration;
    const char* says;
  } cases[] = {
      {"; ProcedureDLL Tools_Init(a.l, b$)",
       "The procedure Tools_Init is the library's init function (its name ends in _Init), which PureBasic "
       "calls "
       "with no arguments when a program starts, but it has parameters: (a.l, b$)."},
      {"; ProcedureCDLL Tools_END(n)",
       "The procedure Tools_END is the library's end function (its name ends in _End), which PureBasic calls "
       "with no arguments when a program ends, but it has parameters: (n)."},
  };
  for (const auto& c : cases) {
    ResetAnalysis(build);
    WriteAssembly(
        analysis_test::Lines({"format ELF", c.declaration, "macro MP0{", "_Procedure0:", "RET", "}"}));
    EXPECT_EQ(Quillon_Userlib_Step2(build), kResultEntryFunctionParameters) << c.declaration;
    EXPECT_EQ(build.error_detail.find(c.says), 0u) << build.error_detail;
  }
  // Without parameters, or not exported, it is no init function to refuse.
  ResetAnalysis(build);
  WriteAssembly(
      analysis_test::Lines({"format ELF", "; ProcedureDLL Tools_Init()", "macro MP0{", "_Procedure0:", "RET",
                            "}", "; Procedure Helper_End(a.l)", "macro MP1{", "_Procedure1:", "RET", "}"}));
  EXPECT_EQ(Quillon_Userlib_Step2(build), kResultStepDone);
}

TEST_F(Step2Test, AFunctionFileThatCannotBeCreatedFailsTheStep) {
  WriteFixtureAssembly();
  std::filesystem::remove_all(build.settings.asm_dir);
  EXPECT_EQ(Quillon_Userlib_Step2(build), kResultFunctionFileNotWritten);
  // "Init Function Code" is announced but no init function is made; the
  // shared-code entry still is.
  EXPECT_EQ(Announced(), kAnnouncements);
  // (The shared entry goes after the entry at which the writer stopped.)
  std::vector<std::string> names = TableNames();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Add", "Add2", "Clamp", "Math_Tools_Shared"}));
}

TEST_F(Step2Test, WithoutAnAssemblyFileTheStepStopsWithNoExportedProcedure) {
  WriteFixtureAssembly();
  ASSERT_EQ(Quillon_Userlib_Step2(build), kResultStepDone);
  // A second build in the same run whose Step 1 left no assembly: the first
  // build's assembly is not parsed again, and an empty library is not made.
  const std::string project = build.settings.project_dir;  // the reset below empties it
  step_test::StartProject(build, project, "Math Tools");
  step_test::OpenLogAndScript(build);
  std::filesystem::remove(build.settings.project_dir + "purebasic.asm");
  EXPECT_EQ(Quillon_Userlib_Step2(build), kResultNoExportedProcedure);
  EXPECT_EQ(Analysis(build).assembly_data(), nullptr);
  EXPECT_TRUE(TableNames().empty());
  EXPECT_TRUE(Analysis(build).proc_lines.empty());
  EXPECT_TRUE(step_test::Logged(
      build, "    No exported procedure (ProcedureDLL or ProcedureCDLL): no library is made"));
}

// Two builds in one process, one after the other, as the window and a
// test run make them: the second sees nothing of the first's analysis (its
// table, inventories, code lines, shared data or the first assembly's
// format), and the first keeps its own while the second runs.
TEST_F(Step2Test, ASecondBuildSeesNothingOfTheFirst) {
  WriteFixtureAssembly();
  ASSERT_EQ(Quillon_Userlib_Step2(build), kResultStepDone);
  const std::vector<std::string> first_names = TableNames();
  const std::vector<std::string> first_libs = Analysis(build).libs_used;
  ASSERT_FALSE(Analysis(build).proc_lines.empty());
  const std::string first_line = Analysis(build).proc_lines.front().text.str();

  Build second;
  step_test::StartProject(second, dir_.path() + "other/", "Other Lib");
  step_test::OpenLogAndScript(second);
  second.settings.tools.purebasic_dir = build.settings.tools.purebasic_dir;
  qtest::WriteFile(
      second.settings.project_dir + "purebasic.asm",
      analysis_test::Lines({"format ELF64", "; ProcedureDLL Other()", "macro MP0{", "_Procedure0:", "  RET",
                            "}", "main:", "section '.data' writeable", "v_mine: dd 0"}));
  ASSERT_EQ(Quillon_Userlib_Step2(second), kResultStepDone);

  std::vector<std::string> second_names;
  for (const DLLFunction& f : Analysis(second).functions) second_names.push_back(f.name);
  EXPECT_EQ(second_names, (std::vector<std::string>{"Other", "Other_Lib_Init", "Other_Lib_Shared"}));
  EXPECT_TRUE(Analysis(second).dlls_used.empty());
  EXPECT_TRUE(Analysis(second).imports_used.empty());
  for (const ProcLine& line : Analysis(second).proc_lines) EXPECT_EQ(line.name, "Other") << line.text;
  // Its files are made from its own assembly: its format, its data only.
  const std::string other = qtest::ReadFile(second.settings.asm_dir + "Other.asm");
  EXPECT_EQ(other.rfind("format ELF64\n", 0), 0u) << other;
  const std::string shared = qtest::ReadFile(second.settings.project_dir + "ASM/Other_Lib_Shared.asm");
  EXPECT_NE(shared.find("v_mine"), std::string::npos) << shared;
  EXPECT_EQ(shared.find("_S1"), std::string::npos) << shared;

  // The first build's analysis is as it was.
  EXPECT_EQ(TableNames(), first_names);
  EXPECT_EQ(Analysis(build).libs_used, first_libs);
  EXPECT_EQ(Analysis(build).proc_lines.front().text.str(), first_line);
  EXPECT_EQ(Analysis(build).assembly().rfind("; \n", 0), 0u);
}

}  // namespace

namespace {

// The writers report each procedure as they go and stop at a Cancel, so
// that a large source does not finish Step 2 after the user pressed it.
TEST_F(Step2Test, TheWritersReportTheirProgressAndStopAtACancel) {
  WriteFixtureAssembly();
  struct CancelAfterTheFirstFile : BuildObserver {
    std::vector<std::pair<size_t, size_t>> reports;
    void OnStepUnits(size_t done, size_t total) override {
      reports.emplace_back(done, total);
      if (done == 1) RequestBuildCancel();
    }
  } observer;
  build.observer = &observer;
  const int32_t result = Quillon_Userlib_Step2(build);
  build.observer = nullptr;
  const std::vector<std::pair<size_t, size_t>>& reports = observer.reports;
  const bool cancelled = BuildCancelRequested();
  ResetBuildCancel();
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(result, kResultInterrupted);
  EXPECT_EQ(reports, (std::vector<std::pair<size_t, size_t>>{{0, 3}, {1, 3}}));
  EXPECT_TRUE(qtest::Exists(build.settings.asm_dir + "Add.asm"));
  EXPECT_FALSE(qtest::Exists(build.settings.asm_dir + "Add2.asm"));
  // Nothing after the writer: no init function, no shared code.
  EXPECT_FALSE(qtest::Exists(build.settings.asm_dir + "Math_Tools_Shared.asm"));
}

// A Cancel before the writers ends Step 2 at the next sub-step.
TEST_F(Step2Test, ACancelBetweenSubStepsEndsTheStepThere) {
  WriteFixtureAssembly();
  RequestBuildCancel();
  const int32_t result = Quillon_Userlib_Step2(build);
  ResetBuildCancel();
  EXPECT_EQ(result, kResultInterrupted);
  EXPECT_EQ(Announced(), (std::vector<std::string>{kAnnouncements[0], kAnnouncements[1]}));
  EXPECT_FALSE(qtest::Exists(build.settings.asm_dir + "Add.asm"));
}

}  // namespace
