#include "userlib/step1.h"

#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/build_log.h"
#include "core/compiler.h"
#include "core/compiler_test_support.h"
#include "core/settings.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

const char kSuccess[] = "- Feel the ..PuRe.. Power -";
const char kFailed3[] = "Erreur de compilation > Le compilateur a retourn\xE9 l'erreur suivante : -3";
const char kFailed2[] = "Erreur de compilation > Le compilateur a retourn\xE9 l'erreur suivante : -2";

class UserlibStep1 : public ::testing::Test {
 protected:
  UserlibStep1() {
    std::filesystem::create_directories(gSettings.script_dir);
    gSettings.source_file = scratch_.root() + "src/Demo.pb";
    executable_ = gSettings.asm_dir + "Demo.exe";
    LogOpen();
  }

  std::string Args() const { return ScratchBuild::Read(scratch_.install() + "args.txt"); }
  bool CompilerRan() const { return ScratchBuild::Exists(scratch_.install() + "args.txt"); }

  ScratchBuild scratch_;
  std::string executable_;
};

TEST_F(UserlibStep1, DecidesByTheExitCodeFirstThenBySuccessLine) {
  struct Case {
    std::string output;
    int exit_code;
    int32_t result;
    std::string message;  // first line of the logged entry; "" for the output alone
  };
  const std::string ok = std::string("PureBasic 5.11\nCompiling\n") + kSuccess + "\n";
  const Case cases[] = {
      {ok, 0, 0, ""},
      {ok, 1, 15, kFailed3},
      {"Compiling\nError: line 3\n", 0, 14, kFailed2},
      {"Error: line 3\n", 2, 15, kFailed3},
      {"", 0, 14, kFailed2},
      {"- feel the ..pure.. power -\n", 0, 14, kFailed2},
      {std::string("note ") + kSuccess + " and more\n", 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output + " exit " + std::to_string(c.exit_code));
    LL_LogLines.clear();
    scratch_.CompilerSays(c.output, c.exit_code);
    EXPECT_EQ(Quillon_Userlib_Step1(), c.result);
    EXPECT_EQ(gStepProgress, 2);
    const std::string detail = AsCollected(c.output);
    EXPECT_EQ(gBuildErrorDetail, detail);
    const std::vector<std::string> expected = CompileLogTail(c.message, detail);
    EXPECT_EQ(LastLoggedTexts(expected.size()), expected);
    EXPECT_FALSE(ScratchBuild::Exists(executable_)) << "the executable is deleted in every case";
    EXPECT_TRUE(ScratchBuild::Exists(gSettings.project_dir + "purebasic.asm"));
  }
}

TEST_F(UserlibStep1, LogsWhereItRunsTheCommandAndTheOutputToTheLogOnly) {
  scratch_.CompilerSays(std::string(kSuccess) + "\n");
  gSettings.unicode = true;
  ASSERT_EQ(Quillon_Userlib_Step1(), 0);
  EXPECT_THAT(LoggedTexts(), ElementsAre("From > " + gSettings.project_dir,
                                         "\"" + gSettings.tools.compiler + "\" \"" + gSettings.source_file +
                                             "\" -c -u -e \"" + executable_ + "\"",
                                         std::string(kSuccess)));
  ASSERT_NE(gBatFile, nullptr);
  fclose(gBatFile);
  gBatFile = nullptr;
  EXPECT_EQ(ScratchBuild::Read(gSettings.script_dir + "Script.sh"), "");
}

TEST_F(UserlibStep1, BuildsTheOptionsInTheirOrder) {
  struct Case {
    int8_t unicode, thread_safe, inline_asm;
    std::string options;
  };
  const Case cases[] = {
      {0, 0, 0, "-c -e \"/p/Demo\""},       {1, 0, 0, "-c -u -e \"/p/Demo\""},
      {0, 1, 0, "-c -t -e \"/p/Demo\""},    {0, 0, 1, "-c -i -e \"/p/Demo\""},
      {0, 1, 1, "-c -t -i -e \"/p/Demo\""}, {1, 1, 1, "-c -u -t -i -e \"/p/Demo\""},
      {1, 0, 1, "-c -u -i -e \"/p/Demo\""},
  };
  for (const Case& c : cases) {
    gSettings.unicode = c.unicode;
    gSettings.thread_safe = c.thread_safe;
    gSettings.inline_asm = c.inline_asm;
    EXPECT_EQ(UserlibCompileOptions("/p/Demo"), c.options);
  }
  // A subsystem (only the headless command sets one) goes before "-e".
  gSettings.subsystem = "gtk2";
  EXPECT_EQ(UserlibCompileOptions("/p/Demo"), "-c -u -i -s \"gtk2\" -e \"/p/Demo\"");
}

TEST_F(UserlibStep1, HandsTheCompilerEachPathAsOneArgument) {
  // Blanks and apostrophes pass; a double quote cannot (next test).
  gSettings.source_file = scratch_.root() + "it's my src/My  Demo.Pbi";
  gSettings.thread_safe = true;
  gSettings.inline_asm = true;
  scratch_.CompilerSays(std::string(kSuccess) + "\n");
  ASSERT_EQ(Quillon_Userlib_Step1(), 0);
  EXPECT_EQ(Args(), "<" + gSettings.source_file + ">\n<-c>\n<-t>\n<-i>\n<-e>\n<" + gSettings.asm_dir +
                        "My  Demo.exe>\n");
  EXPECT_EQ(ScratchBuild::Read(scratch_.install() + "cwd.txt"), scratch_.root() + "project\n");
  EXPECT_FALSE(ScratchBuild::Exists(gSettings.asm_dir + "My  Demo.exe"));
}

TEST_F(UserlibStep1, RefusesAPathWithADoubleQuoteBeforeStarting) {
  gSettings.source_file = scratch_.root() + "src/x\" -o \"/tmp/y.pb";
  EXPECT_EQ(Quillon_Userlib_Step1(), 13);
  EXPECT_FALSE(CompilerRan());
  ASSERT_EQ(LL_LogLines.size(), 1u);
  EXPECT_THAT(LL_LogLines[0], HasSubstr("double quote"));
}

TEST_F(UserlibStep1, ChecksTheExtensionBeforeAnythingStartsOrIsLogged) {
  scratch_.CompilerSays(std::string(kSuccess) + "\n");
  struct Case {
    const char* name;
    int32_t result;
  };
  for (const Case& c : {Case{"Demo.PB", 0}, Case{"Demo.pbi", 0}, Case{"Demo.pbx", 12},
                        Case{"Demo", 12}, Case{"Demo.", 12}, Case{"v1.pb/Demo", 12},
                        Case{"Demo.pb.bak", 12}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(scratch_.install() + "args.txt");
    LL_LogLines.clear();
    gSettings.source_file = scratch_.root() + "src/" + c.name;
    EXPECT_EQ(Quillon_Userlib_Step1(), c.result);
    EXPECT_EQ(CompilerRan(), c.result == 0);
    EXPECT_EQ(LL_LogLines.empty(), c.result == 12);
  }
}

TEST_F(UserlibStep1, RemovesTheAssemblyOfAnEarlierBuildFirst) {
  ScratchBuild::Write(gSettings.project_dir + "purebasic.asm", "stale");
  ScratchBuild::Write(scratch_.install() + "no_files", "");
  scratch_.CompilerSays(std::string(kSuccess) + "\n");
  EXPECT_EQ(Quillon_Userlib_Step1(), 0);
  EXPECT_FALSE(ScratchBuild::Exists(gSettings.project_dir + "purebasic.asm"));
}

TEST_F(UserlibStep1, ACompilerThatCannotStartGivesThirteenAfterTheTwoCommandLines) {
  gSettings.tools.compiler = scratch_.root() + "compilers/pbcompiler";
  gBuildErrorDetail = "";
  EXPECT_EQ(Quillon_Userlib_Step1(), 13);
  ASSERT_EQ(LL_LogLines.size(), 3u);
  EXPECT_EQ(LoggedTexts()[0], "From > " + gSettings.project_dir);
  EXPECT_EQ(LoggedTexts()[2],
            "The compiler could not be executed > " + gSettings.tools.compiler + " does not exist");
  EXPECT_EQ(gBuildErrorDetail, gSettings.tools.compiler + " does not exist.");
}

TEST_F(UserlibStep1, ACompilerThatCannotBeExecutedGivesThirteenWithTheReason) {
  // The runner counts a program whose exec failed as started: no output, exit code 1.
  const std::string compiler = scratch_.root() + "compilers/pbcompiler";
  std::filesystem::create_directories(scratch_.root() + "compilers");
  ScratchBuild::Write(compiler, "#!/nonexistent/interpreter\n");
  std::filesystem::permissions(compiler, std::filesystem::perms::owner_all);
  gSettings.tools.compiler = compiler;
  EXPECT_EQ(Quillon_Userlib_Step1(), 13);
  EXPECT_EQ(gBuildErrorDetail, compiler +
                                   " is a script whose first line names the interpreter "
                                   "/nonexistent/interpreter, which does not exist or cannot be executed.");
  EXPECT_THAT(LoggedTexts().back(), HasSubstr("The compiler could not be executed > " + compiler));
}

}  // namespace
