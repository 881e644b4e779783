// What a started tool inherits, and how its whole process group is stopped:
// after the tool's own end, on a cancel request, at the end of Quillon, and
// when its output does not fit in memory.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/build_cancel.h"
#include "core/build_log.h"
#include "core/process.h"
#include "core/process_group.h"
#include "core/build.h"
#include "core/process_test_support.h"
#include "testing/files.h"

namespace {

using Args = std::vector<std::string>;

class ProcessGroupTest : public ::testing::Test {
 protected:
  Build build;
  void TearDown() override { ResetBuildCancel(); }
  qtest::ScratchDir dir_;
};

TEST_F(ProcessGroupTest, ArchiverStandInSeesOnlyItsStandardDescriptorsAndDefaultSigpipe) {
  // The replay script is open while the archiver runs, and a careless
  // descriptor without close-on-exec too; neither may reach the program.
  build.settings.project_dir = dir_.path();
  build.settings.write_script = true;
  mkdir((dir_.path() + "BAT").c_str(), 0755);
  build.log.Open();
  ASSERT_NE(build.log.script(), nullptr);
  EXPECT_NE(fcntl(fileno(build.log.script()), F_GETFD) & FD_CLOEXEC, 0);
  const int leaky = open((dir_.path() + "leaky").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(leaky, 0);
  const std::string fds = dir_.path() + "fds", sigs = dir_.path() + "sigs";
  const std::string ar = dir_.Script(
      "ar", "grep -E '^Sig(Ign|Blk)' /proc/self/status > \"$3\"\nexec ls -l /proc/self/fd/ > \"$2\"");
  ASSERT_EQ(ProcessStart(ar, Args{"rvs", fds, sigs}, "", kProgramWait), kProcessStarted);
  close(leaky);
  build.log.Close();

  std::set<int> open_fds;
  std::istringstream listing(qtest::ReadFile(fds));
  for (std::string line; std::getline(listing, line);) {
    const size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;  // the "total" line
    const size_t start = line.rfind(' ', arrow - 1) + 1;
    const int fd = std::stoi(line.substr(start, arrow - start));
    open_fds.insert(fd);
    // Above the three standard ones only ls's own directory handle.
    if (fd > 2) {
      EXPECT_EQ(line.substr(arrow + 4).rfind("/proc/", 0), 0u) << line;
    }
  }
  EXPECT_TRUE(open_fds.count(0) && open_fds.count(1) && open_fds.count(2));
  EXPECT_LE(open_fds.size(), 4u);

  std::istringstream status(qtest::ReadFile(sigs));
  int seen = 0;
  for (std::string name, mask; status >> name >> mask; ++seen) {
    const unsigned long long bits = std::stoull(mask, nullptr, 16);
    if (name == "SigIgn:") {
      EXPECT_EQ(bits & (1ull << (SIGPIPE - 1)), 0u) << mask;
      EXPECT_EQ(bits & (1ull << (SIGXFSZ - 1)), 0u) << mask;
    }
    if (name == "SigBlk:") {
      EXPECT_EQ(bits, 0u) << mask;
    }
  }
  EXPECT_EQ(seen, 2);
}

TEST_F(ProcessGroupTest, EachToolRunsInAGroupOfItsOwn) {
  const std::string prog = dir_.Script("pgrp", "ps -o pgid= -p $$");
  Process* p = ProcessStart(prog, "", "", kProgramOpen | kProgramRead);
  ASSERT_NE(p, nullptr);
  const Args lines = ReadAllLines(p);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(std::stoi(lines[0]), ProcessId(p));
  EXPECT_NE(std::stoi(lines[0]), getpgrp());
  ProcessClose(p);
}

TEST_F(ProcessGroupTest, ReadingEndsWithTheToolEvenWhenItsChildHoldsThePipes) {
  // The child would hold both pipes for ten minutes; the reader must stop
  // at the tool's own end, keep what the tool wrote, and the child must go.
  const std::string child_pid = dir_.path() + "child";
  const std::string prog = dir_.Script(
      "leaves", "sleep 600 & echo $! > \"$1\"; echo out; echo err >&2; printf 'last'; exit 4");
  for (int options : {kProgramOpen | kProgramRead | kProgramError, kProgramOpen | kProgramRead | kProgramError | kProgramWait}) {
    SCOPED_TRACE(options);
    std::remove(child_pid.c_str());
    Process* p = ProcessStart(prog, Args{child_pid}, "", options);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(ReadAllLines(p), (Args{"out", "last"}));
    EXPECT_EQ(ProcessReadErrorLine(p), "err");
    EXPECT_TRUE(ProcessErrorEnded(p));
    EXPECT_EQ(ProcessExitCode(p), 4);
    EXPECT_TRUE(ProcessEndedNormally(p));
    ProcessClose(p);
    const pid_t child = PidFromFile(child_pid);
    ASSERT_GT(child, 0);
    EXPECT_TRUE(StopsRunning(child));
  }
}

TEST_F(ProcessGroupTest, CancelRequestStopsTheToolAndEverythingItStarted) {
  // A tool that sleeps in a child of its own, waited for in each way a step
  // waits: reading lines, a waiting start with pipes, a plain waiting start,
  // waiting for the exit code.
  const std::string self_pid = dir_.path() + "self", child_pid = dir_.path() + "child";
  const std::string prog = dir_.Script(
      "sleeper", "sleep 600 & echo $! > \"$2\"; echo $$ > \"$1\"; echo started; wait");
  struct Case {
    const char* name;
    int options;
  } const cases[] = {
      {"read lines", kProgramOpen | kProgramRead},
      {"waiting start with pipes", kProgramOpen | kProgramRead | kProgramError | kProgramWait},
      {"waiting start", kProgramWait},
      {"wait for the exit code", kProgramOpen | kProgramWrite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetBuildCancel();
    std::remove(self_pid.c_str());
    std::remove(child_pid.c_str());
    std::thread canceller([&] {
      if (PidFromFile(child_pid) > 0) RequestBuildCancel();
    });
    Process* p = ProcessStart(prog, Args{self_pid, child_pid}, "", c.options);
    ASSERT_NE(p, nullptr);
    if (p != kProcessStarted) {
      ReadAllLines(p);
      ProcessWaitExit(p, -1);
      EXPECT_TRUE(ProcessWasStopped(p));
      EXPECT_FALSE(ProcessEndedNormally(p));
      EXPECT_EQ(ProcessExitCode(p), 1);
      ProcessClose(p);
    }
    canceller.join();
    EXPECT_TRUE(BuildCancelRequested());
    EXPECT_TRUE(StopsRunning(PidFromFile(self_pid)));
    EXPECT_TRUE(StopsRunning(PidFromFile(child_pid)));
  }
}

TEST_F(ProcessGroupTest, WhileACancelIsPendingOnlyProgramsOutsideABuildStart) {
  // The flag stays set after a cancelled build until the next one begins:
  // a build's tool is refused meanwhile, the installation lookup still runs.
  RequestBuildCancel();
  const std::string prog = dir_.Script("later", "echo one; sleep 0.2; echo two");
  EXPECT_EQ(ProcessStart(prog, "", "", kProgramOpen | kProgramRead), nullptr);
  EXPECT_EQ(ProcessStart(prog, "", "", kProgramWait), nullptr);
  Process* p = ProcessStart(prog, "", "", kProgramOpen | kProgramRead | kProgramOutsideBuild);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(ReadAllLines(p), (Args{"one", "two"}));
  EXPECT_TRUE(ProcessEndedNormally(p));
  EXPECT_FALSE(ProcessWasStopped(p));
  ProcessClose(p);
}

TEST_F(ProcessGroupTest, StopAllEndsProgramsThatIgnoreTerminationAndHaveNoHandle) {
  const std::string pid_file = dir_.path() + "pid";
  const std::string prog = dir_.Script(
      "stubborn", "trap '' TERM; echo $$ > \"$1\"; echo ready; while :; do sleep 1; done");
  Process* p = ProcessStart(prog, Args{pid_file}, "", kProgramOpen | kProgramRead);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(ProcessReadLine(p), "ready");
  ProcessClose(p);
  const pid_t pid = PidFromFile(pid_file);
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(ProcessRuns(pid));
  ProcessStopAll();
  EXPECT_TRUE(StopsRunning(pid));
}

TEST_F(ProcessGroupTest, StopAllLetsAProgramAboutToEndFinish) {
  // As the replay script's chmod, started detached just before Quillon ends.
  const std::string marker = dir_.path() + "done";
  const std::string prog = dir_.Script("brief", "sleep 0.05; echo done > \"$1\"");
  ASSERT_EQ(ProcessStart(prog, Args{marker}, "", 0), kProcessStarted);
  ProcessStopAll();
  EXPECT_EQ(qtest::ReadFile(marker), "done\n");
}

TEST_F(ProcessGroupTest, StopEndsTheGroupOfARunningTool) {
  const std::string child_pid = dir_.path() + "child";
  const std::string prog = dir_.Script("parent", "sleep 600 & echo $! > \"$1\"; echo go; wait");
  Process* p = ProcessStart(prog, Args{child_pid}, "", kProgramOpen | kProgramRead);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(ProcessReadLine(p), "go");
  ProcessStop(p);
  EXPECT_EQ(ProcessWaitExit(p, -1), 1);
  EXPECT_TRUE(ProcessWasStopped(p));
  EXPECT_EQ(ProcessTermSignal(p), SIGTERM);
  ProcessClose(p);
  EXPECT_TRUE(StopsRunning(PidFromFile(child_pid)));
}

TEST_F(ProcessGroupTest, ManyShortLinesOnBothStreamsArriveWholeAndInOrder) {
  const std::string prog = dir_.Script("lines", "seq 1 100000; seq 100001 200000 >&2");
  Process* p = ProcessStart(prog, "", "", kProgramOpen | kProgramRead | kProgramError | kProgramWait);
  ASSERT_NE(p, nullptr);
  int expected = 1;
  bool in_order = true;
  while (!ProcessOutputEnded(p)) {
    const std::string line = ProcessReadLine(p);
    in_order = in_order && line == std::to_string(expected++);
  }
  EXPECT_TRUE(in_order);
  EXPECT_EQ(expected, 100001);
  while (!ProcessErrorEnded(p)) {
    const std::string line = ProcessReadErrorLine(p);
    in_order = in_order && line == std::to_string(expected++);
  }
  EXPECT_TRUE(in_order);
  EXPECT_EQ(expected, 200001);
  ProcessClose(p);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // the sanitizers reserve far more address space than any limit
#else
constexpr bool kSanitized = false;
#endif

// Runs in a child of its own: limits the address space, reads the huge line
// in both ways a step does, then starts one more program. 0 when all went
// as it should, else the number of the check that failed.
int ReadHugeLinesUnderALimit(const std::string& prog, const std::string& pid_file) {
  const rlimit limit{512ul << 20, 512ul << 20};
  if (setrlimit(RLIMIT_AS, &limit) != 0) return 1;
  for (int options : {kProgramOpen | kProgramRead, kProgramOpen | kProgramRead | kProgramWait}) {
    Process* p = ProcessStart(prog, Args{pid_file}, "", options);
    if (p == nullptr) return 2;
    const std::string line = ProcessReadLine(p);
    ProcessWaitExit(p, -1);
    if (!ProcessOutOfMemory(p) || !line.empty() || ProcessEndedNormally(p)) return 3;
    if (!ProcessOutputEnded(p) || !StopsRunning(PidFromFile(pid_file))) return 4;
    ProcessClose(p);
    std::remove(pid_file.c_str());
  }
  Process* after = ProcessStart("/bin/echo", Args{"still working"}, "", kProgramOpen | kProgramRead);
  return after != nullptr && ProcessReadLine(after) == "still working" ? 0 : 5;
}

TEST_F(ProcessGroupTest, HugeLineUnderAMemoryLimitIsACleanFailure) {
  if (kSanitized) GTEST_SKIP() << "address-space limit and sanitizer shadow memory do not mix";
  // One line of 700 MB where at most 512 MB of address space is allowed: the
  // runner must report it, stop the tool, and go on working.
  const std::string prog = dir_.Script(
      "huge", "echo $$ > \"$1\"; head -c 700000000 /dev/zero | tr '\\0' x; echo; echo after");
  const std::string pid_file = dir_.path() + "pid";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs the test again in a scratch folder of its own, which
  // _exit would leave behind.
  EXPECT_EXIT(
      {
        const int failed = ReadHugeLinesUnderALimit(prog, pid_file);
        std::error_code ignored;
        std::filesystem::remove_all(dir_.path(), ignored);
        _exit(failed);
      },
      ::testing::ExitedWithCode(0), "");
}

// An ended child of this process that the runner did not start is reaped;
// one the runner counts among its groups stays for the runner, which still
// learns its exit code.
TEST_F(ProcessGroupTest, AnOrphanIsReapedButNeverAChildTheRunnerCounts) {
  const auto ended_child = [](int code) {
    const pid_t pid = fork();
    if (pid == 0) _exit(code);
    siginfo_t info{};
    // Ended, not reaped: as a zombie it waits for whoever reaps it.
    EXPECT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
    return pid;
  };
  const pid_t orphan = ended_child(3);
  EXPECT_TRUE(ReapOrphan(orphan));
  EXPECT_FALSE(ReapOrphan(orphan));  // gone

  const pid_t runners = ended_child(4);
  const std::shared_ptr<ExitState> state = TrackGroup(runners);
  EXPECT_FALSE(ReapOrphan(runners));
  ReapGroup(state);
  EXPECT_TRUE(state->finished);
  EXPECT_EQ(state->exit_code, 4);
}

}  // namespace
