#include "core/process.h"
#include "core/process_spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/process_test_support.h"
#include "testing/files.h"

namespace {

using Args = std::vector<std::string>;

// All error lines up to the end of the error stream.
Args ReadAllErrorLines(Process* p) {
  // ProcessReadErrorLine gives empty text both for a blank line and for no complete line yet, so
  // only ProcessErrorEnded can end the loop. Blank error lines are therefore missing from the
  // result. The wait keeps the loop from spinning while the program is silent.
  Args lines;
  while (!ProcessErrorEnded(p)) {
    ProcessWaitReadable(p, 100);
    std::string line = ProcessReadErrorLine(p);
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// True once nothing answers to `pid` any more (neither process nor zombie);
// gives up after a generous bound so that a fault fails instead of hanging.
bool PidGoneEventually(pid_t pid) {
  // Signal 0 delivers nothing and only asks whether the pid exists. The call can also fail for
  // lack of permission, hence the check for ESRCH. 500 rounds of 10 ms give about five seconds.
  for (int i = 0; i < 500; ++i) {
    if (kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

struct SplitCase {
  const char* text;
  Args expected;
};

// A double quote has a meaning only where an argument starts: x"y stays one argument with its
// quote. The closing quote ends the argument even without a separator, so "a b"c gives two. An
// empty pair, or a lone quote at the end, still yields an empty argument. A backslash escapes
// nothing.
TEST(SplitParametersTest, FollowsTheQuoteAndSeparatorRules) {
  const SplitCase cases[] = {
      {"", {}},
      {"   \t\n ", {}},
      {"pbcompiler ", {"pbcompiler"}},
      {"-e \"/tmp/a b\"", {"-e", "/tmp/a b"}},
      {"x\"y", {"x\"y"}},
      {"-s\"name\"", {"-s\"name\""}},
      {"a\t\tb\nc  d", {"a", "b", "c", "d"}},
      {"\"\"", {""}},
      {"\"\" \"\"", {"", ""}},
      {"\"a b\"c", {"a b", "c"}},
      {"\"a\"\"b\"", {"a", "b"}},
      {"\"open to the end", {"open to the end"}},
      {"one \"", {"one", ""}},
      {"\"tab\tand\nfeed\"", {"tab\tand\nfeed"}},
      {"back\\slash \"\\\"", {"back\\slash", "\\"}},
      {" \"/p/file.pb\" -c -u", {"/p/file.pb", "-c", "-u"}},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(SplitParameters(c.text), c.expected) << "text: [" << c.text << "]";
  }
}

class FindProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_ = dir_.path() + "bin";
    mkdir(bin_.c_str(), 0755);
    mkdir((bin_ + "/compilers").c_str(), 0755);
    mkdir((bin_ + "/adir").c_str(), 0755);
    dir_.Script("bin/tool", "exit 0");
    dir_.Script("bin/compilers/pbcompiler", "exit 0");
    dir_.Write("bin/plain", "#!/bin/sh\n", 0644);
    dir_.Write("bin/empty", "", 0755);
    mkdir((dir_.path() + "other").c_str(), 0755);
    dir_.Script("other/tool", "exit 0");
  }
  qtest::ScratchDir dir_;
  std::string bin_;
};

TEST_F(FindProgramTest, AppliesTheSearchRules) {
  const std::string other = dir_.path() + "other";
  // The "./tool" row would succeed if the name were searched, because bin_ + "/./tool" exists; its
  // empty result is what shows that PATH is left out for such names.
  struct Case {
    std::string name;
    std::string path;
    std::string expected;
  } const cases[] = {
      {bin_ + "/tool", "", bin_ + "/tool"},                      // executable with "/": as is
      {bin_ + "/plain", bin_, ""},                               // not executable
      {bin_ + "/empty", bin_, ""},                               // empty file
      {bin_ + "/adir", bin_, ""},                                // a directory
      {bin_ + "/missing", bin_, ""},                             // absolute: never searched
      {"./tool", bin_, ""},                                      // "./": never searched
      {"tool", bin_, bin_ + "/tool"},
      {"tool", bin_ + "/", bin_ + "/tool"},                      // no doubled "/"
      {"tool", "::" + other + ":" + bin_, other + "/tool"},      // empty entries skipped, order kept
      {"tool", "/nonexistent:" + bin_, bin_ + "/tool"},
      {"compilers/pbcompiler", bin_, bin_ + "/compilers/pbcompiler"},  // relative, searched below PATH
      {"plain", bin_, ""},
      {"empty", bin_, ""},
      {"adir", bin_, ""},
      {"tool", "", ""},                                          // no PATH
      {"", bin_, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindProgram(c.name, c.path), c.expected) << c.name << " in " << c.path;
  }
}

// Asks the file check directly, so that a wrong answer cannot be masked by the search going on to
// another entry.
TEST_F(FindProgramTest, ExecutableFileRule) {
  EXPECT_TRUE(IsExecutableFile(bin_ + "/tool"));
  EXPECT_FALSE(IsExecutableFile(bin_ + "/plain"));
  EXPECT_FALSE(IsExecutableFile(bin_ + "/empty"));
  EXPECT_FALSE(IsExecutableFile(bin_ + "/adir"));
  EXPECT_FALSE(IsExecutableFile(bin_ + "/missing"));
  EXPECT_FALSE(IsExecutableFile(""));
}

class ProcessTest : public ::testing::Test {
 protected:
  qtest::ScratchDir dir_;
};

TEST_F(ProcessTest, OutputLinesThenExitCode) {
  // Only the line feed is taken off a line, so the carriage return stays on "two\r". The text
  // after the last line feed is delivered as a line of its own.
  const std::string prog = dir_.Script("prog", "echo one; printf 'two\\r\\n'; printf 'last'; exit 3");
  Process* p = ProcessStart(prog, "", "", kProgramOpen | kProgramRead);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(ReadAllLines(p), (Args{"one", "two\r", "last"}));
  EXPECT_EQ(ProcessExitCode(p), 3);
  EXPECT_EQ(ProcessIsRunning(p), 0);
  EXPECT_TRUE(ProcessOutputEnded(p));
  ProcessClose(p);
}

TEST_F(ProcessTest, ArgumentsArriveSplitWithoutAShell) {
  const std::string prog = dir_.Script("args", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done");
  // Only the double quotes around /tmp/a b are removed. The variable, the backquotes and the pair
  // of single quotes would each change in a shell; here they must arrive as typed, giving seven
  // words of input but six arguments after the split.
  Process* p = ProcessStart(prog, "-e \"/tmp/a b\" x\"y $HOME `id` ''", "", kProgramOpen | kProgramRead);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(ReadAllLines(p), (Args{"[-e]", "[/tmp/a b]", "[x\"y]", "[$HOME]", "[`id`]", "['']"}));
  ProcessClose(p);
}

TEST_F(ProcessTest, ArgumentListArrivesUnchanged) {
  // Quotes, blanks, empty arguments and shell characters mean nothing in a
  // list: each element reaches the program as one argument, byte for byte.
  const std::string prog = dir_.Script("args", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done");
  const Args arguments = {"rvs", "/tmp/a b.a", "\"quoted\"", "", "x\"y", "$HOME", "a\tb", "-"};
  Process* p = ProcessStart(prog, arguments, "", kProgramOpen | kProgramRead);
  ASSERT_NE(p, nullptr);
  Args expected;
  for (const std::string& a : arguments) expected.push_back("[" + a + "]");
  EXPECT_EQ(ReadAllLines(p), expected);
  EXPECT_EQ(ProcessExitCode(p), 0);
  ProcessClose(p);
  // Waiting without a handle, as an archiver is run.
  const std::string marker = dir_.path() + "with blank";
  const std::string touch = dir_.Script("touch", "printf '%s' \"$2\" > \"$1\"");
  ASSERT_EQ(ProcessStart(touch, Args{marker, "one arg"}, "", kProgramWait), kProcessStarted);
  EXPECT_EQ(qtest::ReadFile(marker), "one arg");
  EXPECT_EQ(ProcessStart(dir_.path() + "missing", Args{"x"}, "", kProgramWait), nullptr);
}

TEST_F(ProcessTest, SilentProgramGivesEmptyTextAndEnds) {
  const std::string prog = dir_.Script("quiet", "exit 0");
  Process* p = ProcessStart(prog, "", "", kProgramOpen | kProgramRead);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(ProcessReadLine(p), "");
  // Empty text from ProcessReadLine could also be a blank line; this 0 is what marks the end. The
  // call also waits for the exit code, so the next check cannot meet -1.
  EXPECT_EQ(ProcessIsRunning(p), 0);
  EXPECT_EQ(ProcessExitCode(p), 0);
  ProcessWaitReadable(p, -1);  // nothing left to wait for: returns at once
  EXPECT_EQ(ProcessReadLine(p), "");
  ProcessClose(p);
}

TEST_F(ProcessTest, ErrorOutputAfterStandardOutputEnded) {
  // The script closes its standard output first and goes on writing errors, so the two streams
  // must end independently. The pause keeps the error stream open while the checks in between run.
  const std::string prog = dir_.Script(
      "late", "echo out; exec 1>&-; sleep 0.2; echo err1 >&2; printf 'err2\\npartial' >&2; exit 2");
  Process* p = ProcessStart(prog, "", "", kProgramOpen | kProgramRead | kProgramError);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(ProcessReadLine(p), "out");
  // This read waits for the end of standard output. Without it ProcessOutputEnded could still be
  // false, since "out" may arrive before the end does.
  EXPECT_EQ(ProcessReadLine(p), "");
  EXPECT_TRUE(ProcessOutputEnded(p));
  EXPECT_FALSE(ProcessErrorEnded(p));
  EXPECT_EQ(ReadAllErrorLines(p), (Args{"err1", "err2", "partial"}));
  EXPECT_TRUE(ProcessErrorEnded(p));
  EXPECT_EQ(ProcessIsRunning(p), 0);
  EXPECT_EQ(ProcessExitCode(p), 2);
  ProcessClose(p);
}

TEST_F(ProcessTest, PartialErrorLineIsKeptUntilItsLineFeed) {
  // Each "read go" holds the script until the test writes a line, so the first half is certain to
  // be alone when it is looked at.
  const std::string prog =
      dir_.Script("halves", "printf 'first ' >&2; read go; printf 'half\\n' >&2; read go");
  Process* p = ProcessStart(prog, "", "", kProgramOpen | kProgramWrite | kProgramError);
  ASSERT_NE(p, nullptr);
  ProcessWaitReadable(p, 5000);
  EXPECT_EQ(ProcessReadErrorLine(p), "");  // only "first " so far
  ASSERT_TRUE(ProcessWriteLine(p, "go"));
  std::string line;
  // A wait may return when only part of the line has come, so one wait and one read are not
  // enough. The loop gives up after 100 rounds of at most 100 ms, about ten seconds.
  for (int i = 0; i < 100 && line.empty(); ++i) {
    ProcessWaitReadable(p, 100);
    line = ProcessReadErrorLine(p);
  }
  EXPECT_EQ(line, "first half");
  ProcessWriteLine(p, "go");
  // The script's exit code is that of its last "read", which is 0 only because a line was sent to
  // it; the end of input would make it fail.
  EXPECT_EQ(ProcessWaitExit(p, -1), 0);
  ProcessClose(p);
}

TEST_F(ProcessTest, HeldPartialLineDoesNotCountAsReadable) {
  // The pause keeps the error line back until "part" has been taken into the handle. If those held
  // bytes counted as readable, the long wait would return at once and the error read would find
  // nothing.
  const std::string prog = dir_.Script("partial", "printf part; sleep 0.3; echo err >&2; read x; echo ial");
  Process* p = ProcessStart(prog, "", "", kProgramOpen | kProgramRead | kProgramWrite | kProgramError);
  ASSERT_NE(p, nullptr);
  while (ProcessOutputAvailable(p) < 4) ProcessWaitReadable(p, 100);
  ASSERT_EQ(ProcessIsRunning(p), 1);  // takes "part" into the handle
  ProcessWaitReadable(p, 10000);      // must wait for the error line, not return at once
  EXPECT_EQ(ProcessReadErrorLine(p), "err");
  ProcessWriteLine(p, "go");
  // The held "part" and the later "ial" must join into one line.
  EXPECT_EQ(ProcessReadLine(p), "partial");
  ProcessClose(p);
}

TEST_F(ProcessTest, KilledBySignalGivesExitCodeOne) {
  const std::string prog = dir_.Script("suicide", "echo before; kill -9 $$");
  Process* p = ProcessStart(prog, "", "", kProgramOpen | kProgramRead);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(ReadAllLines(p), (Args{"before"}));
  // Death by a signal is reported as plain 1, not as 137 (128 + 9) as a shell would show it.
  EXPECT_EQ(ProcessExitCode(p), 1);
  ProcessClose(p);
}

TEST_F(ProcessTest, ProcessKillEndsAWaitingProgram) {
  // With "exec" the sleep replaces the shell and is itself the process that was started.
  const std::string prog = dir_.Script("sleeper", "exec sleep 60");
  Process* p = ProcessStart(prog, "", "", kProgramOpen | kProgramRead);
  ASSERT_NE(p, nullptr);
  // Neither this call nor a wait with a limit of 0 may block: both answer -1 while the program
  // still runs.
  EXPECT_EQ(ProcessExitCode(p), -1);
  EXPECT_EQ(ProcessWaitExit(p, 0), -1);
  ProcessKill(p);
  EXPECT_EQ(ProcessReadLine(p), "");  // the output ends with the program
  EXPECT_EQ(ProcessWaitExit(p, -1), 1);
  ProcessClose(p);
}

TEST_F(ProcessTest, LongLineIsReturnedWhole) {
  const std::string prog =
      dir_.Script("long", "head -c 20000 /dev/zero | tr '\\0' x; echo; echo after; head -c 30000 /dev/zero | tr '\\0' y");
  Process* p = ProcessStart(prog, "", "", kProgramOpen | kProgramRead);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(ProcessReadLine(p), std::string(20000, 'x'));
  // The short line between the long ones checks that bytes read beyond a line feed are kept for
  // the next call.
  EXPECT_EQ(ProcessReadLine(p), "after");
  EXPECT_EQ(ProcessReadLine(p), std::string(30000, 'y'));  // unterminated, at the end
  EXPECT_EQ(ProcessIsRunning(p), 0);
  ProcessClose(p);
}

TEST_F(ProcessTest, StartFailsForMissingOrUnusablePrograms) {
  const std::string plain = dir_.Write("plain", "#!/bin/sh\necho hi\n", 0644);
  const std::string empty = dir_.Write("empty", "", 0755);
  for (const std::string& program :
       {dir_.path() + "missing", plain, empty, dir_.path(), std::string("quillon-no-such-program-x"),
        std::string("./plain"), std::string()}) {
    // All of these are refused before anything is started, so the result is nullptr in every form
    // of start: with a handle, detached and waiting.
    EXPECT_EQ(ProcessStart(program, "", "", kProgramOpen | kProgramRead), nullptr) << program;
    EXPECT_EQ(ProcessStart(program, "", "", 0), nullptr) << program;
    EXPECT_EQ(ProcessStart(program, "", "", kProgramWait), nullptr) << program;
  }
}

TEST_F(ProcessTest, ExecFailureLooksLikeAStartedProgramWithExitCodeOne) {
  // Executable bit, but neither a binary nor a script with an interpreter line.
  const std::string junk = dir_.Write("junk", "\x01\x02\x03 not a program\n", 0755);
  // The file passes the executable-file check, so the failure shows only when the new process
  // tries to execute it. By then the start counts as successful and a handle exists.
  Process* p = ProcessStart(junk, "", "", kProgramOpen | kProgramRead | kProgramWrite | kProgramError);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(ProcessReadLine(p), "");
  EXPECT_EQ(ProcessIsRunning(p), 0);
  EXPECT_TRUE(ProcessErrorEnded(p));
  EXPECT_EQ(ProcessExitCode(p), 1);
  EXPECT_FALSE(ProcessWriteLine(p, "x"));
  ProcessClose(p);
  // Without a handle the failure cannot be seen at all; the caller gets the same mark as for a
  // working program.
  EXPECT_EQ(ProcessStart(junk, "", "", 0), kProcessStarted);
}

TEST(ProcessHandleTest, SuccessMarkAndNullAreNoHandles) {
  // kProcessStarted is the pointer value 1, so following it would crash; each call must recognise
  // it as well as null. The wait without a limit must return too. The cast gives both list
  // elements the same type, which the loop needs.
  for (Process* p : {static_cast<Process*>(nullptr), kProcessStarted}) {
    EXPECT_EQ(ProcessIsRunning(p), 0);
    EXPECT_EQ(ProcessReadLine(p), "");
    EXPECT_EQ(ProcessReadErrorLine(p), "");
    EXPECT_FALSE(ProcessWriteLine(p, "x"));
    EXPECT_EQ(ProcessExitCode(p), -1);
    EXPECT_EQ(ProcessOutputAvailable(p), 0);
    ProcessWaitReadable(p, -1);
    ProcessKill(p);
    ProcessClose(p);
  }
}

TEST_F(ProcessTest, WriteLineReachesTheProgram) {
  const std::string prog = dir_.Script("echoer", "read a; echo \"got [$a]\"; read b; echo \"got [$b]\"");
  Process* p = ProcessStart(prog, "", "", kProgramOpen | kProgramRead | kProgramWrite);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(ProcessWriteLine(p, "hello world"));
  EXPECT_EQ(ProcessReadLine(p), "got [hello world]");
  EXPECT_TRUE(ProcessWriteLine(p, "END"));
  EXPECT_EQ(ProcessReadLine(p), "got [END]");
  EXPECT_EQ(ProcessWaitExit(p, -1), 0);
  ProcessClose(p);
}

TEST_F(ProcessTest, WriteLineToAnEndedProgramFailsQuietly) {
  const std::string prog = dir_.Script("gone", "exit 0");
  Process* p = ProcessStart(prog, "", "", kProgramOpen | kProgramRead | kProgramWrite);
  ASSERT_NE(p, nullptr);
  // Waiting for the end first makes sure nobody is left to read. While the program lived, the pipe
  // could still accept bytes and the write might succeed.
  EXPECT_EQ(ProcessWaitExit(p, -1), 0);
  // A SIGPIPE would end this test binary here.
  EXPECT_FALSE(ProcessWriteLine(p, std::string(100000, 'z')));
  EXPECT_FALSE(ProcessWriteLine(p, "again"));
  ProcessClose(p);
  // Here input was never connected, so the write must fail whether or not the program is still
  // running.
  Process* no_input = ProcessStart(prog, "", "", kProgramOpen);
  ASSERT_NE(no_input, nullptr);
  EXPECT_FALSE(ProcessWriteLine(no_input, "x"));
  ProcessClose(no_input);
}

TEST_F(ProcessTest, ClosedHandleLeavesNoZombie) {
  const std::string prog = dir_.Script("brief", "read line; exit 0");
  Process* p = ProcessStart(prog, "", "", kProgramOpen | kProgramWrite);
  ASSERT_NE(p, nullptr);
  // The id has to be fetched before ProcessClose, which releases the handle.
  const pid_t pid = ProcessId(p);
  ASSERT_GT(pid, 0);
  ProcessClose(p);  // the program sees the end of its input and ends
  EXPECT_TRUE(PidGoneEventually(pid));
}

TEST_F(ProcessTest, DetachedStartLeavesNoZombie) {
  const std::string marker = dir_.path() + "pid";
  const std::string prog = dir_.Script("detached", "echo $$ > \"$1\"");
  ASSERT_EQ(ProcessStart(prog, "\"" + marker + "\"", "", 0), kProcessStarted);
  std::string pid_text;
  for (int i = 0; i < 500 && pid_text.find('\n') == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pid_text = qtest::ReadFile(marker);
  }
  ASSERT_NE(pid_text.find('\n'), std::string::npos);
  EXPECT_TRUE(PidGoneEventually(std::stoi(pid_text)));
}

TEST_F(ProcessTest, WaitWithoutHandleReturnsAfterTheEnd) {
  const std::string marker = dir_.path() + "done";
  const std::string prog = dir_.Script("slow", "sleep 0.2; echo done > \"$1\"");
  ASSERT_EQ(ProcessStart(prog, "\"" + marker + "\"", "", kProgramWait), kProcessStarted);
  EXPECT_EQ(qtest::ReadFile(marker), "done\n");
}

TEST_F(ProcessTest, WaitWithHandleKnowsTheExitCodeAndKeepsTheOutput) {
  // More output than a pipe holds: waiting must not stall the program.
  const std::string prog = dir_.Script("chatty", "head -c 200000 /dev/zero | tr '\\0' c; echo; echo tail; exit 7");
  Process* p = ProcessStart(prog, "", "", kProgramOpen | kProgramRead | kProgramWait);
  ASSERT_NE(p, nullptr);
  // The exit code is asked for before any output is read. It can be known only if the waiting
  // start took in the 200000 bytes itself and held them for the reads that follow.
  EXPECT_EQ(ProcessExitCode(p), 7);
  EXPECT_EQ(ProcessReadLine(p), std::string(200000, 'c'));
  EXPECT_EQ(ProcessReadLine(p), "tail");
  EXPECT_EQ(ProcessIsRunning(p), 0);
  ProcessClose(p);
}

TEST_F(ProcessTest, WorkingDirectoryIsUsedWhenItCanBeEntered) {
  const std::string prog = dir_.Script("where", "pwd");
  mkdir((dir_.path() + "work").c_str(), 0755);
  Process* p = ProcessStart(prog, "", dir_.path() + "work", kProgramOpen | kProgramRead);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(ProcessReadLine(p), dir_.path() + "work");
  ProcessClose(p);

  char own[4096];
  ASSERT_NE(getcwd(own, sizeof own), nullptr);
  // A directory that cannot be entered does not fail the start; the program runs in the caller's
  // directory, which is why its "pwd" is compared with `own`.
  p = ProcessStart(prog, "", dir_.path() + "missing/", kProgramOpen | kProgramRead);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(ProcessReadLine(p), own);
  EXPECT_EQ(ProcessWaitExit(p, -1), 0);
  ProcessClose(p);
}

TEST_F(ProcessTest, RelativeProgramIsFoundFromTheCallersDirectory) {
  mkdir((dir_.path() + "bin").c_str(), 0755);
  mkdir((dir_.path() + "work").c_str(), 0755);
  dir_.Script("bin/where", "echo ran; pwd");
  char own[4096];
  ASSERT_NE(getcwd(own, sizeof own), nullptr);
  // "bin/where" exists below the scratch folder but not below "work", so the start succeeds only
  // if the name is resolved before the child changes directory.
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  Process* p = ProcessStart("bin/where", "", dir_.path() + "work", kProgramOpen | kProgramRead);
  // The old directory is restored before the handle is checked: a failed ASSERT leaves the test at
  // once, and later tests would then run in the wrong place.
  ASSERT_EQ(chdir(own), 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(ReadAllLines(p), (Args{"ran", dir_.path() + "work"}));
  EXPECT_EQ(ProcessExitCode(p), 0);
  ProcessClose(p);
}

TEST_F(ProcessTest, EnvironmentOverridesReachOnlyTheChild) {
  // The variable must be unset here, or the check after the run would say nothing about what the
  // start did to this process.
  ASSERT_EQ(getenv("QUILLON_CORE_TEST_VAR"), nullptr);
  const char* own_home = getenv("HOME");
  const std::string prog = dir_.Script("env", "echo \"[$QUILLON_CORE_TEST_VAR]\"; echo \"[$HOME]\"");
  // One override adds a variable and the other replaces an inherited one. The value "a b $c" must
  // arrive with its blank and dollar sign untouched.
  Process* p = ProcessStart(prog, "", "", kProgramOpen | kProgramRead,
                            {{"QUILLON_CORE_TEST_VAR", "a b $c"}, {"HOME", "/elsewhere"}});
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(ReadAllLines(p), (Args{"[a b $c]", "[/elsewhere]"}));
  ProcessClose(p);
  EXPECT_EQ(getenv("QUILLON_CORE_TEST_VAR"), nullptr);
  // HOME may be unset, and building a std::string from a null pointer is undefined.
  if (own_home != nullptr) {
    EXPECT_NE(std::string(getenv("HOME")), "/elsewhere");
  }
}

TEST_F(ProcessTest, OverriddenPathIsUsedToFindTheProgram) {
  mkdir((dir_.path() + "bin").c_str(), 0755);
  dir_.Script("bin/quillon-core-test-tool", "echo found; echo \"$PATH\"");
  const std::string path = "/nonexistent:" + dir_.path() + "bin";
  // Fails with the inherited PATH, which shows that the next start finds the tool only through the
  // PATH in its overrides.
  EXPECT_EQ(ProcessStart("quillon-core-test-tool", "", "", kProgramOpen | kProgramRead), nullptr);
  Process* p = ProcessStart("quillon-core-test-tool", "", "", kProgramOpen | kProgramRead, {{"PATH", path}});
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(ReadAllLines(p), (Args{"found", path}));
  ProcessClose(p);
}

TEST_F(ProcessTest, ChildInheritsNoOtherDescriptor) {
  // Descriptors a careless caller left inheritable: neither may reach the child.
  const int leaky_file = open((dir_.path() + "marker").c_str(), O_CREAT | O_WRONLY, 0600);
  int leaky_pipe[2];
  ASSERT_GE(leaky_file, 0);
  ASSERT_EQ(pipe(leaky_pipe), 0);
  const std::string prog = dir_.Script("fds", "exec ls -l /proc/self/fd/");
  // All three streams are connected so that the runner's own ends of these pipes are covered by
  // the check as well.
  Process* p = ProcessStart(prog, "", "", kProgramOpen | kProgramRead | kProgramWrite | kProgramError);
  ASSERT_NE(p, nullptr);
  Args lines = ReadAllLines(p);
  ProcessClose(p);
  close(leaky_file);
  close(leaky_pipe[0]);
  close(leaky_pipe[1]);
  std::set<int> fds;
  for (const std::string& line : lines) {
    // The descriptor number stands between the last blank before the arrow and the arrow. In "x 3
    // -> /proc/9/fd" the arrow is at 3 and the number starts at 2, with length 1; the target
    // starts at 3 + 4 = 7.
    size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;  // the "total" line
    size_t start = line.rfind(' ', arrow - 1) + 1;
    const int fd = std::stoi(line.substr(start, arrow - start));
    fds.insert(fd);
    const std::string target = line.substr(arrow + 4);
    // Above the three standard ones only ls's own directory handle may be open.
    if (fd > 2) {
      EXPECT_EQ(target.rfind("/proc/", 0), 0u) << line;
    }
    EXPECT_EQ(target.find("marker"), std::string::npos) << line;
  }
  EXPECT_TRUE(fds.count(0) && fds.count(1) && fds.count(2));
  EXPECT_LE(fds.size(), 4u);
}

TEST_F(ProcessTest, AFolderHandedToTheChildIsItsOnlyOtherDescriptor) {
  // The folder reaches the child as descriptor 3, whatever number it has
  // here (3 itself when that is free, or a high one); a careless caller's
  // inheritable descriptor still does not.
  const std::string folder = dir_.path() + "held";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  qtest::WriteFile(folder + "/inside.txt", "inside\n");
  const int leaky_file = open((dir_.path() + "marker").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(leaky_file, 0);
  const std::string prog =
      dir_.Script("fds", "/bin/cat /proc/self/fd/3/inside.txt\nexec ls -l /proc/self/fd/");
  const int lowest = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(lowest, 0);
  const int high = fcntl(lowest, F_DUPFD_CLOEXEC, 40);
  ASSERT_GE(high, 40);
  for (const int held : {lowest, high}) {
    SCOPED_TRACE(held);
    Process* p = ProcessStart(prog, "", "", kProgramOpen | kProgramRead, {}, held);
    ASSERT_NE(p, nullptr);
    Args lines = ReadAllLines(p);
    ProcessClose(p);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "inside");
    std::set<int> fds;
    for (const std::string& line : lines) {
      const size_t arrow = line.find(" -> ");
      if (arrow == std::string::npos) continue;
      const size_t start = line.rfind(' ', arrow - 1) + 1;
      const int fd = std::stoi(line.substr(start, arrow - start));
      fds.insert(fd);
      const std::string target = line.substr(arrow + 4);
      if (fd == kToolFolderFd) {
        EXPECT_EQ(target, folder) << line;
      } else if (fd > 2) {
        EXPECT_EQ(target.rfind("/proc/", 0), 0u) << line;  // ls's own
      }
    }
    EXPECT_TRUE(fds.count(0) && fds.count(1) && fds.count(2) && fds.count(kToolFolderFd));
    EXPECT_LE(fds.size(), 5u);
    // Here it stays as it was: open, and closed on exec.
    EXPECT_EQ(fcntl(held, F_GETFD), FD_CLOEXEC);
  }
  close(high);
  close(lowest);
  close(leaky_file);
}

TEST_F(ProcessTest, AWorkingFolderGivenByDescriptorIsEnteredWhereverItsPathLeadsNow) {
  // The folder is opened, then its path is exchanged for another folder's:
  // the child starts in the folder opened (now at the other path), not in
  // the one its path leads to, and gets no descriptor more for it.
  const std::string opened = dir_.path() + "opened";
  const std::string other = dir_.path() + "other";
  ASSERT_EQ(mkdir(opened.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
  const int folder = open(opened.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  ASSERT_EQ(renameat2(AT_FDCWD, opened.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE), 0);
  const std::string prog = dir_.Script("where", "/bin/pwd -P\nexec ls /proc/self/fd/");
  struct Case {
    int working_folder;
    const char* started_in;  // the folder's path now
  };
  for (const Case& c : {Case{folder, "other"}, Case{-1, "opened"}}) {
    SCOPED_TRACE(c.started_in);
    Process* p = ProcessStart(prog, "", opened, kProgramOpen | kProgramRead, {}, -1, c.working_folder);
    ASSERT_NE(p, nullptr);
    Args lines = ReadAllLines(p);
    ProcessClose(p);
    ASSERT_FALSE(lines.empty());
    char real[PATH_MAX];
    ASSERT_NE(realpath((dir_.path() + c.started_in).c_str(), real), nullptr);
    EXPECT_EQ(lines.front(), real);
    // 0, 1, 2 and ls's own listing.
    EXPECT_EQ(Args(lines.begin() + 1, lines.end()), (Args{"0", "1", "2", "3"}));
  }
  close(folder);
}

TEST_F(ProcessTest, ChildGetsDefaultSignalsAndAnEmptyMaskAndTheCallersMaskStays) {
  // What Quillon ignores for itself (SIGPIPE, SIGHUP here) reaches the
  // program as the default; a signal ignored for another reason (SIGUSR2
  // here) stays ignored across the start, as across any exec; a handler
  // (SIGUSR1) does not make it ignored. The calling thread keeps its own
  // mask, though every signal is held back while the child is prepared.
  struct sigaction ignore {
  }, handler{}, old_hup{}, old_usr1{}, old_usr2{};
  ignore.sa_handler = SIG_IGN;
  handler.sa_handler = [](int) {};
  sigaction(SIGHUP, &ignore, &old_hup);
  sigaction(SIGUSR2, &ignore, &old_usr2);
  sigaction(SIGUSR1, &handler, &old_usr1);
  sigset_t blocked, old, during;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &blocked, &old);
  const std::string prog = dir_.Script("sigs", "exec grep -E '^Sig(Ign|Blk)' /proc/self/status");
  Process* p = ProcessStart(prog, "", "", kProgramOpen | kProgramRead);
  pthread_sigmask(SIG_SETMASK, &old, &during);
  sigaction(SIGHUP, &old_hup, nullptr);
  sigaction(SIGUSR2, &old_usr2, nullptr);
  sigaction(SIGUSR1, &old_usr1, nullptr);
  ASSERT_NE(p, nullptr);
  Args lines = ReadAllLines(p);
  ProcessClose(p);
  EXPECT_EQ(sigismember(&during, SIGUSR1), 1);
  EXPECT_EQ(sigismember(&during, SIGUSR2), 0);
  EXPECT_EQ(sigismember(&during, SIGTERM), 0);
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string& line : lines) {
    std::istringstream in(line);
    std::string name, mask;
    in >> name >> mask;
    const unsigned long long bits = std::stoull(mask, nullptr, 16);
    auto has = [bits](int sig) { return (bits & (1ull << (sig - 1))) != 0; };
    if (name == "SigIgn:") {
      EXPECT_FALSE(has(SIGPIPE)) << line;
      EXPECT_FALSE(has(SIGHUP)) << line;
      EXPECT_TRUE(has(SIGUSR2)) << line;
      EXPECT_FALSE(has(SIGUSR1)) << line;
    }
    if (name == "SigBlk:") {
      EXPECT_EQ(bits, 0u) << line;
    }
  }
  // Quillon itself ignores SIGPIPE once it has started a program.
  struct sigaction current;
  sigaction(SIGPIPE, nullptr, &current);
  EXPECT_EQ(current.sa_handler, SIG_IGN);
}

TEST_F(ProcessTest, ProgramsStartedFromManyThreadsAtOnceEachGetTheirOwnArguments) {
  // Every thread starts its programs on a stack of its own: starts side by
  // side must not mix up what each child was given.
  const std::string prog = dir_.Script("echo", "echo \"$1\"");
  constexpr int kThreads = 6;
  constexpr int kStarts = 25;
  std::vector<std::thread> threads;
  std::vector<int> wrong(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < kStarts; ++k) {
        const std::string expected = std::to_string(t) + "-" + std::to_string(k);
        Process* p = ProcessStart(prog, Args{expected}, "", kProgramOpen | kProgramRead | kProgramWait);
        if (p == nullptr || ProcessReadLine(p) != expected || ProcessExitCode(p) != 0) ++wrong[t];
        ProcessClose(p);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_THAT(wrong, ::testing::Each(0));
}

TEST_F(ProcessTest, OutputAvailableCountsBufferedAndPendingBytes) {
  const std::string prog = dir_.Script("avail", "printf 'abc\\ndef\\n'; read x");
  Process* p = ProcessStart(prog, "", "", kProgramOpen | kProgramRead | kProgramWrite);
  ASSERT_NE(p, nullptr);
  ProcessWaitReadable(p, 5000);
  int available = 0;
  // The wait above may end before both lines have arrived, so the count is repeated for up to
  // about a second until it reaches 8, the length of "abc\ndef\n".
  for (int i = 0; i < 100 && available < 8; ++i) {
    available = ProcessOutputAvailable(p);
    if (available < 8) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(available, 8);
  EXPECT_EQ(ProcessReadLine(p), "abc");
  // Reading "abc" uses up its line feed too: 8 - 4 leaves the four bytes of "def\n", counted even
  // if they are already held in the handle.
  EXPECT_EQ(ProcessOutputAvailable(p), 4);
  EXPECT_EQ(ProcessIsRunning(p), 1);
  // An empty line is enough to complete the script's "read", which lets the program end and its
  // output close.
  ProcessWriteLine(p, "");
  EXPECT_EQ(ProcessReadLine(p), "def");
  ProcessWaitReadable(p, -1);  // the end of the output
  EXPECT_EQ(ProcessIsRunning(p), 0);
  EXPECT_EQ(ProcessOutputAvailable(p), 0);
  ProcessClose(p);
}

TEST_F(ProcessTest, WithoutCapturedOutputRunningMeansTheProcessExists) {
  const std::string prog = dir_.Script("waiter", "read x");
  Process* p = ProcessStart(prog, "", "", kProgramOpen | kProgramWrite);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(ProcessIsRunning(p), 1);
  // A stream that is not captured counts as ended even while the program runs, so this answer must
  // not be taken as a sign that the program is over.
  EXPECT_TRUE(ProcessOutputEnded(p));
  ProcessWriteLine(p, "bye");
  EXPECT_EQ(ProcessWaitExit(p, -1), 0);
  EXPECT_EQ(ProcessIsRunning(p), 0);
  ProcessClose(p);
}

}  // namespace
