#include "core/compiler.h"
#include "core/compile_judgement.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/build_log.h"
#include "core/held_folder.h"
#include "core/compiler_test_support.h"
#include "testing/files.h"
#include "testing/logged_texts.h"
#include "testing/sentence_print.h"
#include "core/process.h"
#include "core/process_spawn.h"
#include "core/process_test_support.h"
#include "core/build.h"

namespace {

using ::testing::ElementsAre;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    // Copied at once, because the setenv or unsetenv below may invalidate the text getenv
    // returned.
    if (had_) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_.c_str(), old_.c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::string old_;
  // Tells a variable that was unset from one that was set to empty text; `old_` is empty in both
  // cases.
  bool had_ = false;
};

// A folder holding only "which", so that a PATH made of it and folders the
// test creates cannot find a pbcompiler installed on the machine.
std::string FolderWithOnlyWhich(const ScratchBuild& scratch) {
  const char* path = std::getenv("PATH");
  // Needs the machine's own PATH, so this helper has to run before a test replaces that variable.
  const std::string which = FindProgram("which", path != nullptr ? path : "");
  EXPECT_FALSE(which.empty());
  const std::string dir = scratch.root() + "bin";
  std::filesystem::create_directories(dir);
  std::filesystem::create_symlink(which, dir + "/which");
  return dir;
}

TEST(FindPureBasicPath, TakesTheParentOfTheFolderWhereWhichFindsTheCompiler) {
  Build build;
  ScratchBuild scratch(build);
  const std::string bin = FolderWithOnlyWhich(scratch);
  const std::string install = scratch.root() + "pb install/";
  std::filesystem::create_directories(install + "compilers");
  std::filesystem::copy_file(ScriptedCompiler("scripted_pbcompiler"),
                             install + "compilers/pbcompiler");
  ScopedEnv path("PATH", (bin + ":" + install + "compilers").c_str());
  ScopedEnv home("PUREBASIC_HOME", "/somewhere/else");
  EXPECT_EQ(FindPureBasicPath(), install);
}

TEST(FindPureBasicPath, FallsBackOnPurebasicHomeEndedWithASlash) {
  Build build;
  ScratchBuild scratch(build);
  ScopedEnv path("PATH", FolderWithOnlyWhich(scratch).c_str());
  {
    ScopedEnv home("PUREBASIC_HOME", "/opt/purebasic");
    EXPECT_EQ(FindPureBasicPath(), "/opt/purebasic/");
  }
  {
    ScopedEnv home("PUREBASIC_HOME", "/opt/purebasic/");
    EXPECT_EQ(FindPureBasicPath(), "/opt/purebasic/");
  }
  {
    ScopedEnv home("PUREBASIC_HOME", "");
    EXPECT_EQ(FindPureBasicPath(), "");
  }
  {
    ScopedEnv home("PUREBASIC_HOME", nullptr);
    EXPECT_EQ(FindPureBasicPath(), "");
  }
}

TEST(CompileEnvironment, SetsHomeAndExtendsPathForTheChildOnly) {
  Build build;
  ScratchBuild scratch(build);
  ScopedEnv path("PATH", "/usr/bin:/bin");
  EXPECT_THAT(CompileEnvironment(build),
              ElementsAre(std::pair<std::string, std::string>("PUREBASIC_HOME", scratch.install()),
                          std::pair<std::string, std::string>(
                              "PATH", "/usr/bin:/bin:" + scratch.install() + "/compilers")));
  EXPECT_STREQ(std::getenv("PATH"), "/usr/bin:/bin");
}

TEST(RunCompile, PassesTheQuotedSourceAsOneArgumentAndCollectsTheOutput) {
  Build build;
  ScratchBuild scratch(build);
  std::filesystem::create_directories(build.settings.project_dir);
  build.settings.source_file = scratch.root() + "my 'odd' src/De mo.pb";
  scratch.CompilerSays("first\n\nlast line\n", 3);
  ScopedEnv no_home("PUREBASIC_HOME", nullptr);
  const char* own_path = std::getenv("PATH");
  const std::string path_before = own_path != nullptr ? own_path : "";

  CompileOutcome run = RunCompile(build, "-c -e \"" + build.settings.project_dir + "De mo\"", kLogTargetLog);
  RunCompile(build, "-c", kLogTargetLog);  // a second compile must not extend PATH twice

  EXPECT_TRUE(run.started);
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(run.output, "first\r\rlast line\r");
  EXPECT_EQ(qtest::ReadFile(scratch.install() + "args.txt"), "<" + build.settings.source_file + ">\n<-c>\n");
  EXPECT_EQ(qtest::ReadFile(scratch.install() + "cwd.txt"), scratch.root() + "project\n");
  EXPECT_EQ(qtest::ReadFile(scratch.install() + "env.txt"),
            scratch.install() + "\n" + path_before + ":" + scratch.install() + "/compilers\n");
  EXPECT_STREQ(std::getenv("PATH"), path_before.c_str());
  EXPECT_EQ(std::getenv("PUREBASIC_HOME"), nullptr);
}

TEST(RunCompile, WithTheProjectFolderHeldTheCompilerWorksInItWhereverItsPathLeads) {
  // The project folder is exchanged for another after it was held: the
  // compiler starts in the held folder (now at the other path) and writes
  // its assembly and executable there; the folder at the project path gets
  // nothing. The log shows the ordinary paths.
  Build build;
  ScratchBuild scratch(build);
  const std::string project = build.settings.project_dir;
  const std::string other = scratch.root() + "other/";
  for (const std::string& root : {project, other}) std::filesystem::create_directories(root + "ASM");
  Sentence problem;
  ASSERT_EQ(HoldProjectFolder(project, &build.project_folder, &problem), 0) << problem;
  ASSERT_EQ(renameat2(AT_FDCWD, project.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE), 0);
  build.settings.source_file = scratch.root() + "Demo.pb";
  build.log.Open();

  const CompileOutcome run = RunCompile(build, "-c -e \"" + project + "ASM/Demo.exe\"", kLogTargetLog);

  EXPECT_TRUE(run.started);
  EXPECT_EQ(qtest::ReadFile(scratch.install() + "cwd.txt"),
            std::filesystem::canonical(other).string() + "\n");
  EXPECT_EQ(qtest::ReadFile(scratch.install() + "args.txt"),
            "<" + build.settings.source_file + ">\n<-c>\n<-e>\n</proc/self/fd/3/ASM/Demo.exe>\n");
  EXPECT_TRUE(qtest::Exists(other + "purebasic.asm"));
  EXPECT_TRUE(qtest::Exists(other + "ASM/Demo.exe"));
  EXPECT_FALSE(qtest::Exists(project + "purebasic.asm"));
  EXPECT_FALSE(qtest::Exists(project + "ASM/Demo.exe"));
  const std::vector<std::string> texts = qtest::LoggedTexts(build);
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      "\"" + build.settings.tools.compiler + "\" \"" + build.settings.source_file +
                          "\" -c -e \"" + project + "ASM/Demo.exe\""),
            texts.end())
      << ::testing::PrintToString(texts);
}

TEST(RunCompile, LogsWhereAndWhatItRunsEvenWhenTheStartFails) {
  Build build;
  ScratchBuild scratch(build);
  build.settings.tools.compiler = scratch.root() + "no/pbcompiler";
  build.settings.source_file = "/src/Demo.pb";
  build.log.Open();
  CompileOutcome run = RunCompile(build, "-c -e \"/x/Demo\"", kLogTargetLog);
  EXPECT_FALSE(run.started);
  EXPECT_EQ(run.output, "");
  ASSERT_EQ(build.log.lines().size(), 2u);
  EXPECT_EQ(build.log.lines()[0].substr(8), "  From > " + build.settings.project_dir);
  EXPECT_EQ(build.log.lines()[1].substr(8),
            "  \"" + build.settings.tools.compiler + "\" \"/src/Demo.pb\" -c -e \"/x/Demo\"");
}

TEST(CompileFailureEntry, IsTheFrenchMessageWithByteE9) {
  EXPECT_EQ(CompileFailureEntry(-3),
            "Erreur de compilation > Le compilateur a retourn\xE9 l'erreur suivante : -3");
  EXPECT_EQ(CompileFailureEntry(-2), std::string("Erreur de compilation > Le compilateur a retourn") +
                                         char(0xE9) + " l'erreur suivante : -2");
}

// The compiler's output reaches the log one line of it to a log line (each
// with its time), after the failure entry, whether the compile failed or not.
TEST(CompileFailureEntry, EachLineOfTheCompilersOutputIsALogLineOfItsOwn) {
  Build build;
  build.settings.write_log = true;
  struct Case {
    int exit_code;
    bool says_success;
    std::vector<std::string> logged;  // after the time
  } cases[] = {
      {0, true, {"  Banner", "  3 lines processed.", "  Success"}},
      {2, false, {"  " + CompileFailureEntry(-3), "  Banner", "  Line 2: Syntax error", "  "}},
      {0, false, {"  " + CompileFailureEntry(-2), "  Banner", "  Line 2: Syntax error", "  "}},
  };
  for (const Case& c : cases) {
    build.log.Open();
    CompileOutcome run;
    run.started = true;
    run.exit_code = c.exit_code;
    run.output =
        c.says_success ? "Banner\r3 lines processed.\rSuccess\r" : "Banner\rLine 2: Syntax error\r\r";
    JudgeCompile(build, run, c.says_success, {});
    std::vector<std::string> logged;
    for (const std::string& line : build.log.lines()) logged.push_back(line.substr(8));
    EXPECT_EQ(logged, c.logged) << c.exit_code;
  }
}

// Waits (bounded) for the file the standby script writes after it read a line.
std::string WaitForFile(const std::string& path) {
  for (int i = 0; i < 1000 && !qtest::Exists(path); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return qtest::ReadFile(path);
}

TEST(CompilerStandby, AcceptsTalkBeforeReadyAndStopsWithEnd) {
  Build build;
  ScratchBuild scratch(build);
  build.settings.tools.compiler = ScriptedCompiler("standby_ready");
  ASSERT_EQ(CompilerStandbyStart(build), 1);
  EXPECT_NE(build.standby_compiler, nullptr);
  EXPECT_EQ(CompilerStandbyStop(build), 1);
  EXPECT_EQ(build.standby_compiler, nullptr);
  // The script only writes this file when PUREBASIC_HOME reached it.
  EXPECT_EQ(WaitForFile(scratch.install() + "standby_input.txt"), "END\n");
}

TEST(CompilerStandby, FailsWhenTheCompilerEndsOrCannotStart) {
  Build build;
  ScratchBuild scratch(build);
  for (const std::string& compiler :
       {ScriptedCompiler("standby_ends_first"), scratch.root() + "missing/pbcompiler"}) {
    SCOPED_TRACE(compiler);
    build.settings.tools.compiler = compiler;
    EXPECT_EQ(CompilerStandbyStart(build), 0);
    EXPECT_EQ(build.standby_compiler, nullptr);
  }
}

// True once no process `pid` exists any more (bounded wait: the runner's
// watcher reaps the killed compiler in the background).
bool ProcessGone(pid_t pid) {
  for (int i = 0; i < 1000; ++i) {
    // Signal 0 sends nothing and only asks whether the process exists. Other errors, such as a
    // lack of permission, do not mean it is gone, so only ESRCH counts.
    if (kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(CompilerStandby, GivesUpAndKillsACompilerThatNeverGetsReady) {
  Build build;
  ScratchBuild scratch(build);
  SetCompilerStandbyTimeoutForTesting(1000);
  for (const char* script : {"standby_silent", "standby_never_ready"}) {
    SCOPED_TRACE(script);
    build.settings.tools.compiler = ScriptedCompiler(script);
    EXPECT_EQ(CompilerStandbyStart(build), 0);
    EXPECT_EQ(build.standby_compiler, nullptr);
    const std::string pid = qtest::ReadFile(scratch.install() + "pid");
    ASSERT_FALSE(pid.empty());
    EXPECT_TRUE(ProcessGone(std::stoi(pid)));
  }
  SetCompilerStandbyTimeoutForTesting(30000);
}

TEST(CompilerStandby, StopEndsACompilerThatIgnoresEnd) {
  Build build;
  ScratchBuild scratch(build);
  SetCompilerStandbyEndGraceForTesting(200);
  build.settings.tools.compiler = ScriptedCompiler("standby_ignores_end");
  ASSERT_EQ(CompilerStandbyStart(build), 1);
  const std::string pid_text = qtest::ReadFile(scratch.install() + "pid");
  ASSERT_FALSE(pid_text.empty());
  const pid_t pid = std::stoi(pid_text);
  EXPECT_EQ(CompilerStandbyStop(build), 1);
  EXPECT_EQ(build.standby_compiler, nullptr);
  EXPECT_TRUE(StopsRunning(pid));
  SetCompilerStandbyEndGraceForTesting(3000);
}

}  // namespace
