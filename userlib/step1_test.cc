#include "userlib/step1.h"

#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/build_log.h"
#include "core/compiler.h"
#include "core/compiler_test_support.h"
#include "core/build.h"
#include "core/result_codes.h"
#include "testing/files.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

const char kSuccess[] = "- Feel the ..PuRe.. Power -";
// The byte E9 is "é" in Latin-1, so the message is compared as single-byte text, not as UTF-8. The
// blank after it ends the escape, which would otherwise take in any hex digits that follow.
const char kFailed3[] = "Erreur de compilation > Le compilateur a retourn\xE9 l'erreur suivante : -3";
const char kFailed2[] = "Erreur de compilation > Le compilateur a retourn\xE9 l'erreur suivante : -2";

class UserlibStep1 : public ::testing::Test {
 protected:
  UserlibStep1() {
    std::filesystem::create_directories(build.settings.script_dir);
    build.settings.source_file = scratch_.root() + "src/Demo.pb";
    executable_ = build.settings.asm_dir + "Demo.exe";
    build.log.Open();
  }

  std::string Args() const { return qtest::ReadFile(scratch_.install() + "args.txt"); }
  bool CompilerRan() const { return qtest::Exists(scratch_.install() + "args.txt"); }

  Build build;
  ScratchBuild scratch_{build};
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
    build.log.lines().clear();
    scratch_.CompilerSays(c.output, c.exit_code);
    EXPECT_EQ(Quillon_Userlib_Step1(build), c.result);
    const std::string detail = AsCollected(c.output);
    EXPECT_EQ(build.error_detail, detail);
    const std::vector<std::string> expected = CompileLogTail(c.message, detail);
    EXPECT_EQ(LastLoggedTexts(build, expected.size()), expected);
    EXPECT_FALSE(qtest::Exists(executable_)) << "the executable is deleted in every case";
    EXPECT_TRUE(qtest::Exists(build.settings.project_dir + "purebasic.asm"));
  }
}

TEST_F(UserlibStep1, LogsWhereItRunsTheCommandAndTheOutputToTheLogOnly) {
  scratch_.CompilerSays(std::string(kSuccess) + "\n");
  build.settings.unicode = true;
  ASSERT_EQ(Quillon_Userlib_Step1(build), kResultStepDone);
  EXPECT_THAT(qtest::LoggedTexts(build),
              ElementsAre("From > " + build.settings.project_dir,
                          "\"" + build.settings.tools.compiler + "\" \"" + build.settings.source_file +
                              "\" -c -u -e \"" + executable_ + "\"",
                          std::string(kSuccess)));
  ASSERT_NE(build.log.script(), nullptr);
  build.log.Close();
  EXPECT_EQ(qtest::ReadFile(build.settings.script_dir + "Script.sh"), "");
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
    build.settings.unicode = c.unicode;
    build.settings.thread_safe = c.thread_safe;
    build.settings.inline_asm = c.inline_asm;
    EXPECT_EQ(UserlibCompileOptions(build, "/p/Demo"), c.options);
  }
  // A subsystem (only the headless command sets one) goes before "-e".
  build.settings.subsystem = "gtk2";
  EXPECT_EQ(UserlibCompileOptions(build, "/p/Demo"), "-c -u -i -s \"gtk2\" -e \"/p/Demo\"");
}

TEST_F(UserlibStep1, HandsTheCompilerEachPathAsOneArgument) {
  // Blanks and apostrophes pass; a double quote cannot (next test).
  build.settings.source_file = scratch_.root() + "it's my src/My  Demo.Pbi";
  build.settings.thread_safe = true;
  build.settings.inline_asm = true;
  scratch_.CompilerSays(std::string(kSuccess) + "\n");
  ASSERT_EQ(Quillon_Userlib_Step1(build), kResultStepDone);
  EXPECT_EQ(Args(), "<" + build.settings.source_file + ">\n<-c>\n<-t>\n<-i>\n<-e>\n<" +
                        build.settings.asm_dir + "My  Demo.exe>\n");
  EXPECT_EQ(qtest::ReadFile(scratch_.install() + "cwd.txt"), scratch_.root() + "project\n");
  EXPECT_FALSE(qtest::Exists(build.settings.asm_dir + "My  Demo.exe"));
}

TEST_F(UserlibStep1, RefusesAPathWithADoubleQuoteBeforeStarting) {
  build.settings.source_file = scratch_.root() + "src/x\" -o \"/tmp/y.pb";
  EXPECT_EQ(Quillon_Userlib_Step1(build), kResultCompilerNotStarted);
  EXPECT_FALSE(CompilerRan());
  ASSERT_EQ(build.log.lines().size(), 1u);
  EXPECT_THAT(build.log.lines()[0], HasSubstr("double quote"));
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
    build.log.lines().clear();
    build.settings.source_file = scratch_.root() + "src/" + c.name;
    EXPECT_EQ(Quillon_Userlib_Step1(build), c.result);
    EXPECT_EQ(CompilerRan(), c.result == 0);
    EXPECT_EQ(build.log.lines().empty(), c.result == 12);
  }
}

TEST_F(UserlibStep1, RemovesTheAssemblyOfAnEarlierBuildFirst) {
  ScratchBuild::Write(build.settings.project_dir + "purebasic.asm", "stale");
  ScratchBuild::Write(scratch_.install() + "no_files", "");
  scratch_.CompilerSays(std::string(kSuccess) + "\n");
  EXPECT_EQ(Quillon_Userlib_Step1(build), kResultStepDone);
  EXPECT_FALSE(qtest::Exists(build.settings.project_dir + "purebasic.asm"));
}

TEST_F(UserlibStep1, ACompilerThatCannotStartIsReportedAfterTheTwoCommandLines) {
  build.settings.tools.compiler = scratch_.root() + "compilers/pbcompiler";
  build.error_detail = "";
  EXPECT_EQ(Quillon_Userlib_Step1(build), kResultCompilerNotStarted);
  ASSERT_EQ(build.log.lines().size(), 3u);
  EXPECT_EQ(qtest::LoggedTexts(build)[0], "From > " + build.settings.project_dir);
  EXPECT_EQ(qtest::LoggedTexts(build)[2],
            "The compiler could not be executed > " + build.settings.tools.compiler + " does not exist");
  EXPECT_EQ(build.error_detail, build.settings.tools.compiler + " does not exist.");
}

TEST_F(UserlibStep1, ACompilerThatCannotBeExecutedIsReportedWithTheReason) {
  // The runner counts a program whose exec failed as started: no output, exit code 1.
  const std::string compiler = scratch_.root() + "compilers/pbcompiler";
  std::filesystem::create_directories(scratch_.root() + "compilers");
  ScratchBuild::Write(compiler, "#!/nonexistent/interpreter\n");
  std::filesystem::permissions(compiler, std::filesystem::perms::owner_all);
  build.settings.tools.compiler = compiler;
  EXPECT_EQ(Quillon_Userlib_Step1(build), kResultCompilerNotStarted);
  EXPECT_EQ(build.error_detail, compiler +
                                    " is a script whose first line names the interpreter "
                                    "/nonexistent/interpreter, which does not exist or cannot be executed.");
  EXPECT_THAT(qtest::LoggedTexts(build).back(),
              HasSubstr("The compiler could not be executed > " + compiler));
}

}  // namespace
