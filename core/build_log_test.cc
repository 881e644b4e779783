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
#include "core/settings.h"
#include "core/temp_dir_test_support.h"
#include "core/work_dirs.h"

namespace {

using Lines = std::vector<std::string>;

Lines SplitLines(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class BuildLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAllSettingsForTesting();
    gSettings.project_dir = dir_.path();
    DeriveWorkPaths(gSettings);
    mkdir(gSettings.script_dir.c_str(), 0700);
    mkdir(gSettings.logs_dir.c_str(), 0700);
    gSettings.log_file = gSettings.logs_dir + "Log_test.log";
  }
  void TearDown() override {
    SetLogObserver(nullptr);
    ResetAllSettingsForTesting();
  }
  std::string ScriptText() const { return ReadWholeFile(gSettings.script_dir + "Script.sh"); }

  TempDir dir_;
};

TEST_F(BuildLogTest, LineCarriesTimeTwoBlanksAndTheIndentation) {
  gSettings.write_log = true;
  const struct {
    int level;
    const char* blanks;
  } cases[] = {{-1, "  "}, {-50, "  "}, {0, "  "}, {2, "    "}, {4, "      "}, {10, "            "}};
  for (const auto& c : cases) {
    LL_LogLines.clear();
    LogLine("Create ASM Files", kLogTargetLog, c.level);
    ASSERT_EQ(LL_LogLines.size(), 1u);
    const std::regex shape(std::string("^([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]") + c.blanks + "Create ASM Files$");
    EXPECT_TRUE(std::regex_match(LL_LogLines[0], shape)) << "level " << c.level << ": [" << LL_LogLines[0] << "]";
  }
}

TEST_F(BuildLogTest, TargetsAndFlagsDecideWhereALineGoes) {
  gSettings.write_log = true;
  gSettings.write_script = true;
  LogLine("before open", kLogTargetBoth, 0);  // collected, the script is not open yet
  LogOpen();
  LogLine("log only", kLogTargetLog, 0);
  LogLine("script only", kLogTargetScript, 0);
  LogLine("both", kLogTargetBoth, 2);
  gSettings.write_log = false;
  gSettings.write_script = false;
  LogLine("nowhere", kLogTargetBoth, 0);
  gSettings.write_script = true;
  LogClose();
  ASSERT_EQ(LL_LogLines.size(), 2u);
  EXPECT_EQ(LL_LogLines[0].substr(8), "  log only");
  EXPECT_EQ(LL_LogLines[1].substr(8), "    both");
  EXPECT_EQ(ScriptText(), "script only\nboth\n");
}

TEST_F(BuildLogTest, WithoutLogFileTheScriptStillGetsTheCommands) {
  gSettings.write_log = false;
  gSettings.write_script = true;
  LL_LogLines = {"line of an earlier build"};
  LogOpen();
  LogLine("fasm a.asm", kLogTargetBoth, 2);
  LogClose();
  EXPECT_EQ(LL_LogLines, Lines{"line of an earlier build"});
  EXPECT_EQ(ScriptText(), "fasm a.asm\n");
  EXPECT_EQ(FileSize(gSettings.log_file), -1);
}

TEST_F(BuildLogTest, OpenEmptiesTheCollectedLinesAndStartsAnEmptyScript) {
  gSettings.write_log = true;
  gSettings.write_script = true;
  dir_.Write("BAT/Script.sh", "old content\n");
  LogLine("Quillon_Userlib_Step0()", kLogTargetLog, 0);
  ASSERT_EQ(LL_LogLines.size(), 1u);
  const time_t before = time(nullptr);
  LogOpen();
  EXPECT_TRUE(LL_LogLines.empty());
  EXPECT_GE(gLogStartTime, before);
  ASSERT_NE(gBatFile, nullptr);
  fflush(gBatFile);
  EXPECT_EQ(ScriptText(), "");
}

TEST_F(BuildLogTest, CloseWritesTheLinesAndTheTimeLines) {
  gSettings.write_log = true;
  LogOpen();
  gLogStartTime -= 75;
  LogLine("Quillon_Userlib_Step1()", kLogTargetLog, 0);
  LogLine("Compil\xE9 > x", kLogTargetLog, 2);
  LogClose();
  EXPECT_EQ(WrittenLogFile(), gSettings.log_file);
  const Lines file = SplitLines(ReadWholeFile(gSettings.log_file));
  ASSERT_EQ(file.size(), 5u);
  EXPECT_EQ(file[0], LL_LogLines[0]);
  EXPECT_EQ(file[1], LL_LogLines[1]);
  EXPECT_NE(file[1].find("Compil\xE9 > x"), std::string::npos);
  EXPECT_TRUE(std::regex_match(file[2], std::regex("^TIME > Start    > [0-9]{2}:[0-9]{2}:[0-9]{2}$"))) << file[2];
  EXPECT_TRUE(std::regex_match(file[3], std::regex("^TIME > End      > [0-9]{2}:[0-9]{2}:[0-9]{2}$"))) << file[3];
  // The clock may tick between LogOpen and LogClose.
  EXPECT_TRUE(file[4] == "TIME > Duration > 75s" || file[4] == "TIME > Duration > 76s") << file[4];
  EXPECT_EQ(LL_LogLines.size(), 2u);  // kept for the window
  EXPECT_EQ(gLogFile, nullptr);
}

// Builds started in the same second get the same log name: each keeps a
// file of its own, the names sorting in the order the logs were written,
// and a log never replaces another build's.
TEST_F(BuildLogTest, LogsOfBuildsInTheSameSecondEachGetTheirOwnFile) {
  gSettings.write_log = true;
  dir_.Write("LOGS/Log_test.log", "the log of an earlier build\n");
  std::vector<std::string> written;
  for (const char* build : {"second", "third", "fourth"}) {
    LogOpen();
    LogLine(build, kLogTargetLog, 0);
    LogClose();
    written.push_back(WrittenLogFile());
  }
  const std::string logs = gSettings.logs_dir;
  EXPECT_EQ(written, (std::vector<std::string>{logs + "Log_test_02.log", logs + "Log_test_03.log",
                                               logs + "Log_test_04.log"}));
  EXPECT_EQ(ReadWholeFile(logs + "Log_test.log"), "the log of an earlier build\n");
  std::vector<std::string> names = {"Log_test.log", "Log_test_02.log", "Log_test_03.log", "Log_test_04.log"};
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, names);
  EXPECT_NE(ReadWholeFile(written[1]).find("third"), std::string::npos);
  // Something planted at the next name (a link) is passed over, never followed.
  ASSERT_EQ(symlink((dir_.path() + "elsewhere").c_str(), (logs + "Log_test_05.log").c_str()), 0);
  LogOpen();
  LogClose();
  EXPECT_EQ(WrittenLogFile(), logs + "Log_test_06.log");
  EXPECT_EQ(FileSize(dir_.path() + "elsewhere"), -1);
}

TEST_F(BuildLogTest, ScriptLinesAreOnDiskBeforeTheScriptIsClosed) {
  // A build that fails never closes the script; its commands must be there.
  gSettings.write_script = true;
  LogOpen();
  LogLine("fasm one", kLogTargetBoth, 2);
  LogCommand("ar text", {"ar", "rvs"}, kLogTargetBoth, 4);
  ASSERT_NE(gBatFile, nullptr);
  EXPECT_EQ(ScriptText(), "fasm one\n'ar' 'rvs'\n");
}

TEST_F(BuildLogTest, UnwritableLogFileIsDroppedQuietly) {
  gSettings.write_log = true;
  gSettings.log_file = dir_.path() + "missing/Log.log";
  LogOpen();
  LogLine("text", kLogTargetLog, 0);
  LogClose();
  EXPECT_EQ(FileSize(gSettings.log_file), -1);
  EXPECT_EQ(LL_LogLines.size(), 1u);
}

TEST_F(BuildLogTest, ScriptBecomesExecutableAfterClose) {
  gSettings.write_script = true;
  LogOpen();
  LogLine("true", kLogTargetScript, 0);
  LogClose();
  EXPECT_EQ(gBatFile, nullptr);
  const std::string script = gSettings.script_dir + "Script.sh";
  bool executable = false;
  for (int i = 0; i < 500 && !executable; ++i) {  // chmod runs in the background
    executable = access(script.c_str(), X_OK) == 0;
    if (!executable) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(executable);
}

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
  gSettings.write_log = true;
  gSettings.write_script = true;
  LogOpen();
  LogCommand("\"" + printer + "\" \"/tmp/a b/x.asm\"", args, kLogTargetBoth, 2);
  LogClose();
  ASSERT_EQ(LL_LogLines.size(), 1u);
  EXPECT_EQ(LL_LogLines[0].substr(8), "    \"" + printer + "\" \"/tmp/a b/x.asm\"");

  Process* p = ProcessStart("/bin/sh", "\"" + gSettings.script_dir + "Script.sh\"", dir_.path(),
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

TEST_F(BuildLogTest, LogCommandHonoursTargets) {
  gSettings.write_log = true;
  gSettings.write_script = true;
  LogOpen();
  LogCommand("compile text", {"pbcompiler", "a b"}, kLogTargetLog, 0);
  LogCommand("fasm text", {"fasm", "x"}, kLogTargetScript, 0);
  LogClose();
  ASSERT_EQ(LL_LogLines.size(), 1u);
  EXPECT_EQ(LL_LogLines[0].substr(8), "  compile text");
  EXPECT_EQ(ScriptText(), "'fasm' 'x'\n");
}

TEST_F(BuildLogTest, ObserverSeesEveryLogLineKeptOrNot) {
  Lines seen;
  SetLogObserver([&seen](const std::string& line) { seen.push_back(line); });
  gSettings.write_log = true;
  LogLine("first", kLogTargetLog, 0);
  LogLine("script only", kLogTargetScript, 0);
  LogCommand("command", {"x"}, kLogTargetBoth, 4);
  EXPECT_EQ(seen, LL_LogLines);
  gSettings.write_log = false;
  LogLine("not collected", kLogTargetLog, 2);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(LL_LogLines.size(), 2u);
  EXPECT_EQ(seen[1].substr(8), "      command");
  EXPECT_EQ(seen[2].substr(8), "    not collected");
}

}  // namespace
