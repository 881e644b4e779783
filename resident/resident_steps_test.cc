#include "resident/resident_steps.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/build_log.h"
#include "core/compiler_test_support.h"
#include "core/kept_install.h"
#include "core/work_folder_mark.h"
#include "core/process.h"
#include "core/build.h"
#include "core/result_codes.h"
#include "core/step_driver.h"
#include "testing/files.h"
#include "testing/logged_texts.h"
#include "testing/recording_observer.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Step 1 logs this text with result 15 and the next one with result 14. \xE9 is a single Latin-1
// byte, and the blank after it ends the hex escape.
const char kFailed3[] = "Erreur de compilation > Le compilateur a retourn\xE9 l'erreur suivante : -3";
const char kFailed2[] = "Erreur de compilation > Le compilateur a retourn\xE9 l'erreur suivante : -2";

const StepSequences kResidentOnly = {{},
                                     {{"Quillon_Resident_Step0()", &Quillon_Resident_Step0},
                                      {"Quillon_Resident_Step1()", &Quillon_Resident_Step1},
                                      {"Quillon_Resident_Step2()", &Quillon_Resident_Step2}}};

class ResidentBuild : public ::testing::Test {
 protected:
  ResidentBuild() {
    build.settings.kind = BuildKind::kResident;
    build.settings.source_file = scratch_.root() + "src/My Tool.pb";
    build.settings.output_file = "Demo";
    build.settings.library_name = "Demo";
    build.settings.keep_work_folders = true;
    build.settings.log_file = build.settings.logs_dir + "Log_test.log";
  }

  std::string Residents() const { return scratch_.install() + "residents/"; }
  std::string Args() const { return qtest::ReadFile(scratch_.install() + "args.txt"); }

  Build build;
  ScratchBuild scratch_{build};
};

TEST_F(ResidentBuild, CompilesIntoResidentsOrItsUnicodeFolder) {
  scratch_.CompilerSays("Resident 'Demo' created\n");
  qtest::RecordingObserver observer;
  build.observer = &observer;
  RunBuildSteps(build, kResidentOnly);
  build.observer = nullptr;
  EXPECT_EQ(build.result, kResultResidentBuilt);
  EXPECT_EQ(observer.Steps(), (std::vector<std::string>{"1/3", "2/3", "3/3"}));
  EXPECT_EQ(observer.Events().back(), "end 0");
  EXPECT_TRUE(qtest::Exists(Residents() + "Demo"));
  EXPECT_FALSE(qtest::Exists(Residents() + "unicode/Demo"));
  EXPECT_EQ(Args(), "<" + build.settings.source_file + ">\n<-r>\n<" + Residents() + "Demo>\n");
  EXPECT_EQ(qtest::ReadFile(scratch_.install() + "cwd.txt"), scratch_.root() + "project\n");

  build.settings.unicode = true;
  build.settings.inline_asm = true;
  build.settings.thread_safe = true;  // plays no part in a resident build
  RunBuildSteps(build, kResidentOnly);
  EXPECT_EQ(build.result, kResultResidentBuilt);
  EXPECT_TRUE(qtest::Exists(Residents() + "unicode/Demo"));
  EXPECT_EQ(Args(),
            "<" + build.settings.source_file + ">\n<-r>\n<-u>\n<-i>\n<" + Residents() + "unicode/Demo>\n");
}

TEST_F(ResidentBuild, TheEarlierResidentSurvivesAFailedCompileAndGoesWhenTheNewOneIsMade) {
  const std::string resident = Residents() + "Demo";
  struct Case {
    const char* says;
    int exit_code;
    int32_t result;
    const char* left;
  };
  const Case cases[] = {
      {"Error: line 3\n", 2, 15, "old resident"},        // the compiler's half-written file is replaced
      {"Resident 'Demo' written\n", 0, 14, "old resident"},
      {"Resident 'Demo' created\n", 0, 0, "resident from "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    ScratchBuild::Write(resident, "old resident");
    scratch_.CompilerSays(c.says, c.exit_code);
    RunBuildSteps(build, kResidentOnly);
    EXPECT_EQ(build.result, c.result);
    EXPECT_THAT(qtest::ReadFile(resident), ::testing::StartsWith(c.left));
    EXPECT_FALSE(qtest::Exists(KeptCopyPath(build.settings.project_dir)));
  }
}

TEST_F(ResidentBuild, BuildsTheOptionsInTheirOrder) {
  build.settings.tools.purebasic_dir = "/pb/";
  struct Case {
    int8_t unicode, inline_asm;
    std::string options;
  };
  for (const Case& c : {Case{0, 0, "-r \"/pb/residents/Demo\""},
                        Case{1, 0, "-r -u \"/pb/residents/unicode/Demo\""},
                        Case{0, 1, "-r -i \"/pb/residents/Demo\""},
                        Case{1, 1, "-r -u -i \"/pb/residents/unicode/Demo\""}}) {
    build.settings.unicode = c.unicode;
    build.settings.inline_asm = c.inline_asm;
    EXPECT_EQ(ResidentCompileOptions(build), c.options);
  }
}

TEST_F(ResidentBuild, StepZeroReplacesOnlyTheResidentOfItsOwnFolder) {
  build.settings.unicode = true;
  ScratchBuild::Write(Residents() + "unicode/Demo", "old unicode resident");
  ScratchBuild::Write(Residents() + "Demo", "ascii resident");
  ScratchBuild::Write(build.settings.script_dir + "Script.sh", "old script");
  ASSERT_TRUE(MarkWorkFolder(build.settings.script_dir));  // as an earlier build made it
  EXPECT_EQ(Quillon_Resident_Step0(build), kResultStepDone);
  // In place until the compiler writes the new one, and a copy kept.
  EXPECT_EQ(qtest::ReadFile(Residents() + "unicode/Demo"), "old unicode resident");
  EXPECT_EQ(qtest::ReadFile(KeptCopyPath(build.settings.project_dir)), "old unicode resident");
  EXPECT_EQ(qtest::ReadFile(Residents() + "Demo"), "ascii resident");
  EXPECT_TRUE(std::filesystem::is_directory(build.settings.logs_dir));
  EXPECT_FALSE(qtest::Exists(build.settings.asm_dir));  // a resident build has no ASM/

  ScratchBuild::Write(Residents() + "unicode/Demo", "new resident");
  KeepNewInstall(build);  // as when that build had made its resident
  ScratchBuild::Write(Residents() + "unicode/Demo", "");
  EXPECT_EQ(Quillon_Resident_Step0(build), kResultStepDone);
  EXPECT_TRUE(qtest::Exists(Residents() + "unicode/Demo")) << "a zero-length file stays";
}

TEST_F(ResidentBuild, StepZeroStopsWithTheCodeOfTheWorkFolderItCannotClearOrMake) {
  ScratchBuild::Write(build.settings.script_dir + "notes", "no dot");
  ASSERT_TRUE(MarkWorkFolder(build.settings.script_dir));
  EXPECT_EQ(Quillon_Resident_Step0(build), kResultBatDirNotRemoved);
  std::filesystem::remove_all(build.settings.project_dir);

  ScratchBuild::Write(scratch_.root() + "project", "a file in the way");
  EXPECT_EQ(Quillon_Resident_Step0(build), kResultProjectDirNotCreated);
  std::filesystem::remove_all(build.settings.project_dir.substr(0, build.settings.project_dir.size() - 1));

  // A file or link where a work folder belongs is refused, not removed.
  for (const char* folder : {"BAT", "LOGS"}) {
    SCOPED_TRACE(folder);
    ScratchBuild::Write(build.settings.project_dir + folder, "a file in the way");
    EXPECT_EQ(Quillon_Resident_Step0(build), kResultWorkFolderUnsafe);
    EXPECT_EQ(qtest::ReadFile(build.settings.project_dir + folder), "a file in the way");
    EXPECT_NE(build.error_detail.find(build.settings.project_dir + folder + "/ is a file"), std::string::npos)
        << build.error_detail;
    std::filesystem::remove_all(build.settings.project_dir);
  }

  // A work folder whose name would be too long cannot be made. Without a
  // "/" at its end the project folder's name is the start of each work
  // folder's name: 252 + "BAT" fits in a name of 255 bytes, 252 + "LOGS" not.
  for (const auto& [length, code] :
       {std::pair{253, kResultBatDirNotCreated}, std::pair{252, kResultLogsDirNotCreated}}) {
    build.settings.project_dir = scratch_.root() + std::string(static_cast<size_t>(length), 'p');
    DeriveWorkPaths(build.settings);
    EXPECT_EQ(Quillon_Resident_Step0(build), code) << length;
  }
}

TEST_F(ResidentBuild, RefusesOutputNamesThatLeaveTheResidentFolder) {
  ScratchBuild::Write(scratch_.install() + "victim", "keep me");
  ScratchBuild::Write(build.settings.script_dir + "Script.sh", "old script");
  for (const std::string& name :
       {std::string(""), std::string("."), std::string(".."), std::string("../victim"),
        std::string("sub/Demo"), std::string("De\0mo", 5)}) {
    SCOPED_TRACE(name);
    build.settings.output_file = name;
    build.log.lines().clear();
    EXPECT_EQ(Quillon_Resident_Step0(build), kResultOldInstallNotRemoved);
    ASSERT_EQ(build.log.lines().size(), 1u);
    EXPECT_THAT(build.log.lines()[0], HasSubstr("Resident output name refused > the name"));
  }
  EXPECT_EQ(qtest::ReadFile(scratch_.install() + "victim"), "keep me");
  EXPECT_EQ(qtest::ReadFile(build.settings.script_dir + "Script.sh"), "old script");
}

TEST_F(ResidentBuild, StepOneNeedsExitZeroThenResidentThenCreated) {
  std::filesystem::create_directories(build.settings.project_dir);
  struct Case {
    std::string output;
    int exit_code;
    int32_t result;
    std::string message;
  };
  const Case cases[] = {
      {"Resident 'Demo' created\n", 0, 0, ""},
      {"Resident 'Demo' created\n", 1, kResultCompilerFailed, kFailed3},
      {"Resident written\n", 0, kResultCompilerNoSuccess, kFailed2},
      {"File created\n", 0, kResultCompilerNoSuccess, kFailed2},
      {"resident created\n", 0, kResultCompilerNoSuccess, kFailed2},
      {"Resident\nwas created\n", 0, 0, ""},
      {"", 3, kResultCompilerFailed, kFailed3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output + " exit " + std::to_string(c.exit_code));
    build.log.lines().clear();
    build.error_detail = "kept";
    scratch_.CompilerSays(c.output, c.exit_code);
    EXPECT_EQ(Quillon_Resident_Step1(build), c.result);
    const std::string collected = AsCollected(c.output);
    const std::vector<std::string> expected = CompileLogTail(c.message, collected);
    EXPECT_EQ(LastLoggedTexts(build, expected.size()), expected);
    EXPECT_EQ(build.error_detail, collected) << "the result message shows the compiler's output";
  }
}

TEST_F(ResidentBuild, AMissingCompilerOrAQuotedPathStopsBeforeTheCompilerStarts) {
  std::filesystem::create_directories(build.settings.project_dir);
  build.settings.tools.compiler = scratch_.root() + "compilers/pbcompiler";
  EXPECT_EQ(Quillon_Resident_Step1(build), kResultCompilerNotStarted);
  ASSERT_EQ(build.log.lines().size(), 3u);  // the two command lines, then why
  EXPECT_THAT(build.log.lines()[2], HasSubstr(build.settings.tools.compiler + " does not exist"));
  EXPECT_EQ(build.error_detail, build.settings.tools.compiler + " does not exist.");

  build.settings.tools.compiler = ScriptedCompiler("scripted_pbcompiler");
  build.settings.output_file = "De\"mo";
  build.log.lines().clear();
  EXPECT_EQ(Quillon_Resident_Step1(build), kResultCompilerNotStarted);
  EXPECT_FALSE(qtest::Exists(scratch_.install() + "args.txt"));
  ASSERT_EQ(build.log.lines().size(), 1u);
  EXPECT_THAT(build.log.lines()[0], HasSubstr("double quote"));
  EXPECT_THAT(build.error_detail, HasSubstr("The resident path holds a double quote"));
}

TEST_F(ResidentBuild, TheReplayScriptHoldsTheOneCompileCommandAndReplaysIt) {
  scratch_.CompilerSays("Resident 'Demo' created\n");
  build.settings.unicode = true;
  RunBuildSteps(build, kResidentOnly);
  ASSERT_EQ(build.result, kResultResidentBuilt);
  const std::string first_args = Args();
  const std::string script = qtest::ReadFile(build.settings.script_dir + "Script.sh");
  EXPECT_EQ(std::count(script.begin(), script.end(), '\n'), 1) << script;
  EXPECT_THAT(script, HasSubstr(ScriptedCompiler("scripted_pbcompiler")));

  std::filesystem::remove(scratch_.install() + "args.txt");
  Process* replay = ProcessStart("sh", "Script.sh", build.settings.script_dir, kProgramOpen | kProgramWait,
                                 {{"PUREBASIC_HOME", scratch_.install()}});
  ASSERT_NE(replay, nullptr);
  ProcessClose(replay);
  EXPECT_EQ(Args(), first_args);
}

TEST_F(ResidentBuild, StepTwoRemovesBatUnlessTheWorkIsKeptAndWritesTheLog) {
  scratch_.CompilerSays("Resident 'Demo' created\n");
  RunBuildSteps(build, kResidentOnly);
  EXPECT_TRUE(qtest::Exists(build.settings.script_dir + "Script.sh"));
  EXPECT_THAT(qtest::ReadFile(build.settings.log_file), HasSubstr("Quillon_Resident_Step1()"));

  build.settings.keep_work_folders = false;
  RunBuildSteps(build, kResidentOnly);
  EXPECT_EQ(build.result, kResultResidentBuilt);
  EXPECT_FALSE(qtest::Exists(build.settings.script_dir));
  EXPECT_TRUE(std::filesystem::is_directory(build.settings.logs_dir));
}

TEST_F(ResidentBuild, ACompileFailureEndsTheBuildWithItsCode) {
  scratch_.CompilerSays("Resident 'Demo'\n");
  qtest::RecordingObserver observer;
  build.observer = &observer;
  RunBuildSteps(build, kResidentOnly);
  build.observer = nullptr;
  EXPECT_EQ(build.result, kResultCompilerNoSuccess);
  EXPECT_EQ(observer.Steps(), (std::vector<std::string>{"1/3", "2/3"}));
  EXPECT_EQ(observer.Events().back(), "end 14");
  EXPECT_THAT(qtest::LoggedTexts(build), ::testing::Contains("Step1 > Error > 14"));
}

}  // namespace
