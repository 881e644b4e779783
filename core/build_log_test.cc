#include "core/build_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/process.h"
#include "core/build.h"
#include "testing/files.h"
#include "core/work_dirs.h"
#include "testing/full_disk.h"

namespace {

using Lines = std::vector<std::string>;

// A final newline adds no empty last element: "a\nb\n" gives two lines, so the line count of a log
// file can be compared exactly.
Lines SplitLines(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class BuildLogTest : public ::testing::Test {
 protected:
  Build build;
  void SetUp() override {
    build.settings.project_dir = dir_.path();
    DeriveWorkPaths(build.settings);
    mkdir(build.settings.script_dir.c_str(), 0700);
    mkdir(build.settings.logs_dir.c_str(), 0700);
    build.settings.log_file = build.settings.logs_dir + "Log_test.log";
  }
  std::string ScriptText() const { return qtest::ReadFile(build.settings.script_dir + "Script.sh"); }

  qtest::ScratchDir dir_;
};

TEST_F(BuildLogTest, LineCarriesTimeTwoBlanksAndTheIndentation) {
  build.settings.write_log = true;
  const struct {
    int level;
    const char* blanks;
  } cases[] = {{-1, "  "}, {-50, "  "}, {0, "  "}, {2, "    "}, {4, "      "}, {10, "            "}};
  for (const auto& c : cases) {
    build.log.lines().clear();
    build.log.Line("Create ASM Files", kLogTargetLog, c.level);
    ASSERT_EQ(build.log.lines().size(), 1u);
    const std::regex shape(std::string("^([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]") + c.blanks + "Create ASM Files$");
    EXPECT_TRUE(std::regex_match(build.log.lines()[0], shape))
        << "level " << c.level << ": [" << build.log.lines()[0] << "]";
  }
}

TEST_F(BuildLogTest, TargetsAndFlagsDecideWhereALineGoes) {
  build.settings.write_log = true;
  build.settings.write_script = true;
  build.log.Line("before open", kLogTargetBoth, 0);  // collected, the script is not open yet
  build.log.Open();
  build.log.Line("log only", kLogTargetLog, 0);
  build.log.Line("script only", kLogTargetScript, 0);
  build.log.Line("both", kLogTargetBoth, 2);
  build.settings.write_log = false;
  build.settings.write_script = false;
  build.log.Line("nowhere", kLogTargetBoth, 0);
  build.settings.write_script = true;
  build.log.Close();
  ASSERT_EQ(build.log.lines().size(), 2u);
  EXPECT_EQ(build.log.lines()[0].substr(8), "  log only");
  EXPECT_EQ(build.log.lines()[1].substr(8), "    both");
  EXPECT_EQ(ScriptText(), "script only\nboth\n");
}

TEST_F(BuildLogTest, WithoutLogFileTheScriptStillGetsTheCommands) {
  build.settings.write_log = false;
  build.settings.write_script = true;
  build.log.lines() = {"line of an earlier build"};
  build.log.Open();
  build.log.Line("fasm a.asm", kLogTargetBoth, 2);
  build.log.Close();
  EXPECT_EQ(build.log.lines(), Lines{"line of an earlier build"});
  EXPECT_EQ(ScriptText(), "fasm a.asm\n");
  EXPECT_EQ(FileSize(build.settings.log_file), -1);
}

TEST_F(BuildLogTest, OpenEmptiesTheCollectedLinesAndStartsAnEmptyScript) {
  build.settings.write_log = true;
  build.settings.write_script = true;
  dir_.Write("BAT/Script.sh", "old content\n");
  build.log.Line("Quillon_Userlib_Step0()", kLogTargetLog, 0);
  ASSERT_EQ(build.log.lines().size(), 1u);
  const time_t before = time(nullptr);
  build.log.Open();
  EXPECT_TRUE(build.log.lines().empty());
  EXPECT_GE(build.log.start_time(), before);
  ASSERT_NE(build.log.script(), nullptr);
  fflush(build.log.script());
  EXPECT_EQ(ScriptText(), "");
}

TEST_F(BuildLogTest, CloseWritesTheLinesAndTheTimeLines) {
  build.settings.write_log = true;
  build.log.Open();
  build.log.set_start_time(build.log.start_time() - 75);
  build.log.Line("Quillon_Userlib_Step1()", kLogTargetLog, 0);
  build.log.Line("Compil\xE9 > x", kLogTargetLog, 2);
  build.log.Close();
  EXPECT_EQ(build.log.WrittenFile(), build.settings.log_file);
  const Lines file = SplitLines(qtest::ReadFile(build.settings.log_file));
  ASSERT_EQ(file.size(), 5u);
  EXPECT_EQ(file[0], build.log.lines()[0]);
  EXPECT_EQ(file[1], build.log.lines()[1]);
  EXPECT_NE(file[1].find("Compil\xE9 > x"), std::string::npos);
  EXPECT_TRUE(std::regex_match(file[2], std::regex("^TIME > Start    > [0-9]{2}:[0-9]{2}:[0-9]{2}$"))) << file[2];
  EXPECT_TRUE(std::regex_match(file[3], std::regex("^TIME > End      > [0-9]{2}:[0-9]{2}:[0-9]{2}$"))) << file[3];
  // The clock may tick between Open and Close.
  EXPECT_TRUE(file[4] == "TIME > Duration > 75s" || file[4] == "TIME > Duration > 76s") << file[4];
  EXPECT_EQ(build.log.lines().size(), 2u);  // kept for the window
}

// Builds started in the same second get the same log name: each keeps a
// file of its own, the names sorting in the order the logs were written,
// and a log never replaces another build's.
TEST_F(BuildLogTest, LogsOfBuildsInTheSameSecondEachGetTheirOwnFile) {
  build.settings.write_log = true;
  dir_.Write("LOGS/Log_test.log", "the log of an earlier build\n");
  std::vector<std::string> written;
  for (const char* text : {"second", "third", "fourth"}) {
    Build next(build.settings);
    next.log.Open();
    next.log.Line(text, kLogTargetLog, 0);
    next.log.Close();
    written.push_back(next.log.WrittenFile());
  }
  const std::string logs = build.settings.logs_dir;
  EXPECT_EQ(written, (std::vector<std::string>{logs + "Log_test_02.log", logs + "Log_test_03.log",
                                               logs + "Log_test_04.log"}));
  EXPECT_EQ(qtest::ReadFile(logs + "Log_test.log"), "the log of an earlier build\n");
  std::vector<std::string> names = {"Log_test.log", "Log_test_02.log", "Log_test_03.log", "Log_test_04.log"};
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, names);
  EXPECT_NE(qtest::ReadFile(written[1]).find("third"), std::string::npos);
  // Something planted at the next name (a link) is passed over, never followed.
  ASSERT_EQ(symlink((dir_.path() + "elsewhere").c_str(), (logs + "Log_test_05.log").c_str()), 0);
  Build last(build.settings);
  last.log.Open();
  last.log.Close();
  EXPECT_EQ(last.log.WrittenFile(), logs + "Log_test_06.log");
  EXPECT_EQ(FileSize(dir_.path() + "elsewhere"), -1);
}

TEST_F(BuildLogTest, ScriptLinesAreOnDiskBeforeTheScriptIsClosed) {
  // A build that fails never closes the script; its commands must be there.
  build.settings.write_script = true;
  build.log.Open();
  build.log.Line("fasm one", kLogTargetBoth, 2);
  build.log.Command("ar text", {"ar", "rvs"}, kLogTargetBoth, 4);
  ASSERT_NE(build.log.script(), nullptr);
  EXPECT_EQ(ScriptText(), "fasm one\n'ar' 'rvs'\n");
}

// The build goes on without its log file or script, but its message says
// which could not be written and why, a full disk in those words.
TEST_F(BuildLogTest, ALogFileOrScriptThatCannotBeWrittenIsNamedWithItsCause) {
  build.settings.write_log = true;
  build.settings.log_file = dir_.path() + "missing/Log.log";
  build.log.Open();
  build.log.Line("text", kLogTargetLog, 0);
  build.log.Close();
  EXPECT_EQ(FileSize(build.settings.log_file), -1);
  EXPECT_EQ(build.log.lines().size(), 1u);
  EXPECT_TRUE(build.log.WrittenFile().empty());
  ASSERT_EQ(build.log.WriteProblems().size(), 1u);
  EXPECT_EQ(InEnglish(build.log.WriteProblems()[0]),
            std::string{"The build log " + build.settings.log_file +
                        " could not be written: No such file or directory."});

  build.settings.log_file = build.settings.logs_dir + "Log_test.log";
  build.settings.write_script = true;
  const std::string script = build.settings.script_dir + "Script.sh";
  // Each on a full disk of its own; the other has room.
  for (const std::string* full : {&build.settings.logs_dir, &build.settings.script_dir}) {
    const qtest::SmallDiskRun run = qtest::RunOnSmallDisk({*full}, [this] {
      build.log.Open();
      build.log.Line("fasm one", kLogTargetBoth, 2);
      build.log.Close();
      std::string said = build.log.WrittenFile();
      for (const Sentence& problem : build.log.WriteProblems()) said += "|" + InEnglish(problem);
      return said;
    });
    if (!run.ran) GTEST_SKIP() << run.skip;
    if (full == &build.settings.logs_dir) {
      EXPECT_EQ(run.said,
                "|The build log " + build.settings.log_file + " could not be written: the disk is full.");
    } else {
      EXPECT_EQ(run.said, build.settings.log_file + "|The replay script " + script +
                              " could not be written: the disk is full.");
    }
  }
}

TEST_F(BuildLogTest, ScriptBecomesExecutableAfterClose) {
  build.settings.write_script = true;
  build.log.Open();
  build.log.Line("true", kLogTargetScript, 0);
  build.log.Close();
  EXPECT_EQ(build.log.script(), nullptr);
  const std::string script = build.settings.script_dir + "Script.sh";
  bool executable = false;
  for (int i = 0; i < 500 && !executable; ++i) {  // chmod runs in the background
    executable = access(script.c_str(), X_OK) == 0;
    if (!executable) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(executable);
}

// Inside single quotes a shell expands nothing, so only the quote itself needs care: close,
// escaped quote, reopen. An empty argument still yields two quotes, or it would vanish on replay.
TEST_F(BuildLogTest, ShellQuoteUsesSingleQuotes) {
  const struct {
    const char* arg;
    const char* quoted;
  } cases[] = {
      {"", "''"},
      {"plain", "'plain'"},
      {"a b", "'a b'"},
      {"it's", "'it'\\''s'"},
      {"$HOME `id` \\ \"", "'$HOME `id` \\ \"'"},
      {"''", "''\\'''\\'''"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShellQuote(c.arg), c.quoted) << c.arg;
}

TEST_F(BuildLogTest, ReplayedScriptRunsExactlyTheLoggedArguments) {
  // The program sits in a folder whose name a shell would otherwise expand.
  const std::string odd = "dir $HOME `touch pwned` 'q' \"dq\" \\b";
  ASSERT_EQ(mkdir((dir_.path() + odd).c_str(), 0755), 0);
  const std::string printer =
      dir_.Script(odd + "/print args", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done");
  const std::vector<std::string> args = {printer, "/tmp/a b/x.asm", "$(touch pwned2)", "it's", "", "*", "a\\nb"};
  build.settings.write_log = true;
  build.settings.write_script = true;
  build.log.Open();
  build.log.Command("\"" + printer + "\" \"/tmp/a b/x.asm\"", args, kLogTargetBoth, 2);
  build.log.Close();
  ASSERT_EQ(build.log.lines().size(), 1u);
  EXPECT_EQ(build.log.lines()[0].substr(8), "    \"" + printer + "\" \"/tmp/a b/x.asm\"");

  Process* p = ProcessStart("/bin/sh", "\"" + build.settings.script_dir + "Script.sh\"", dir_.path(),
                            kProgramOpen | kProgramRead);
  ASSERT_NE(p, nullptr);
  Lines printed;
  for (;;) {
    ProcessWaitReadable(p, -1);
    if (!ProcessIsRunning(p)) break;
    printed.push_back(ProcessReadLine(p));
  }
  EXPECT_EQ(ProcessExitCode(p), 0);
  ProcessClose(p);
  Lines expected;
  for (size_t i = 1; i < args.size(); ++i) expected.push_back("[" + args[i] + "]");
  EXPECT_EQ(printed, expected);
  EXPECT_EQ(FileSize(dir_.path() + "pwned"), -1);
  EXPECT_EQ(FileSize(dir_.path() + "pwned2"), -1);
}

TEST_F(BuildLogTest, CommandHonoursTargets) {
  build.settings.write_log = true;
  build.settings.write_script = true;
  build.log.Open();
  build.log.Command("compile text", {"pbcompiler", "a b"}, kLogTargetLog, 0);
  build.log.Command("fasm text", {"fasm", "x"}, kLogTargetScript, 0);
  build.log.Close();
  ASSERT_EQ(build.log.lines().size(), 1u);
  EXPECT_EQ(build.log.lines()[0].substr(8), "  compile text");
  EXPECT_EQ(ScriptText(), "'fasm' 'x'\n");
}

TEST_F(BuildLogTest, TheBuildsObserverSeesEveryLogLineKeptOrNot) {
  struct Seen : BuildObserver {
    Lines lines;
    void OnLogLine(const std::string& line) override { lines.push_back(line); }
  } observer;
  build.observer = &observer;
  Lines& seen = observer.lines;
  build.settings.write_log = true;
  build.log.Line("first", kLogTargetLog, 0);
  build.log.Line("script only", kLogTargetScript, 0);
  build.log.Command("command", {"x"}, kLogTargetBoth, 4);
  EXPECT_EQ(seen, build.log.lines());
  build.settings.write_log = false;
  build.log.Line("not collected", kLogTargetLog, 2);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(build.log.lines().size(), 2u);
  EXPECT_EQ(seen[1].substr(8), "      command");
  EXPECT_EQ(seen[2].substr(8), "    not collected");
  build.observer = nullptr;
}

}  // namespace
