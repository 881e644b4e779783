#include "core/build_tools.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "core/process.h"
#include "core/process_batch.h"
#include "testing/files.h"

namespace {

bool Running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  const size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

pid_t ReadPid(const std::string& path) {
  for (int i = 0; i < 500; ++i) {
    std::ifstream in(path);
    pid_t pid = 0;
    if (in >> pid && pid > 0) return pid;
    usleep(10000);
  }
  return 0;
}

class BuildToolsTest : public ::testing::Test {
 protected:
  ~BuildToolsTest() override { MarkBuildTools(""); }
  qtest::ScratchDir dir_;
};

TEST_F(BuildToolsTest, AGrandchildThatLeftTheToolsSessionIsStillEndedWithTheBuild) {
  const std::string mark = NewToolMark();
  EXPECT_NE(mark, NewToolMark());
  MarkBuildTools(mark);
  // The tool starts a grandchild in a session of its own and ends once it
  // runs, so the runner's stop of the tool's group misses it.
  const std::string pid_file = dir_.path() + "grandchild.pid";
  Process* tool = ProcessStart(
      "/bin/sh",
      std::vector<std::string>{"-c", "setsid /bin/sh -c 'echo $$ > " + pid_file + ".new; mv " + pid_file +
                                         ".new " + pid_file + "; exec sleep 60' & while [ ! -s " + pid_file +
                                         " ]; do sleep 0.01; done"},
      "", kProgramWait);
  ASSERT_NE(tool, nullptr);
  const pid_t grandchild = ReadPid(pid_file);
  ASSERT_GT(grandchild, 0);
  // Unmarked: a program started before the build is left alone.
  MarkBuildTools("");
  Process* bystander = ProcessStart("/bin/sleep", std::vector<std::string>{"60"}, "", kProgramOpen);
  ASSERT_NE(bystander, nullptr);
  EXPECT_EQ(ProcessesCarryingMark(mark), std::vector<int>{grandchild});

  EXPECT_EQ(EndProcessesCarryingMark(mark, 200), 1);
  EXPECT_FALSE(Running(grandchild));
  EXPECT_TRUE(ProcessesCarryingMark(mark).empty());
  // Quillon was its subreaper and has reaped it: no zombie is left.
  EXPECT_FALSE(std::ifstream("/proc/" + std::to_string(grandchild) + "/stat").good());
  EXPECT_TRUE(Running(ProcessId(bystander)));
  ProcessKill(bystander);
  ProcessClose(bystander);
}

// The build's own tools are looked for among Quillon's descendants only: a
// grandchild in a session of its own is one (Quillon, its subreaper, adopts
// it when the tool ends). A marked process outside the tree, as the tools of
// an earlier build that was killed are, is found only among all the user's
// processes, and is ended that way.
TEST_F(BuildToolsTest, TheBuildsOwnToolsAreFoundAmongItsDescendantsAnEarlierBuildsAnywhere) {
  const std::string mark = NewToolMark();
  MarkBuildTools(mark);
  const std::string inside = dir_.path() + "inside.pid";
  const std::string outside = dir_.path() + "outside.pid";
  auto leave_running = [](const std::string& pid_file) {
    return ProcessStart(
        "/bin/sh",
        std::vector<std::string>{"-c", "setsid /bin/sh -c 'echo $$ > " + pid_file + ".new; mv " + pid_file +
                                           ".new " + pid_file + "; exec sleep 60' & while [ ! -s " +
                                           pid_file + " ]; do sleep 0.01; done"},
        "", kProgramWait);
  };
  Process* tool = leave_running(inside);
  ASSERT_NE(tool, nullptr);
  const pid_t descendant = ReadPid(inside);
  ASSERT_GT(descendant, 0);
  // Left by a tool while this process was no subreaper: adopted elsewhere.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 0), 0);
  Process* earlier = leave_running(outside);
  ASSERT_NE(earlier, nullptr);
  const pid_t stranger = ReadPid(outside);
  ASSERT_GT(stranger, 0);
  for (int i = 0; i < 500 && Running(ProcessId(earlier)); ++i) usleep(10000);
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);

  EXPECT_EQ(ProcessesCarryingMark(mark, MarkScope::kDescendants), std::vector<int>{descendant});
  std::vector<int> anywhere = ProcessesCarryingMark(mark);
  std::sort(anywhere.begin(), anywhere.end());
  std::vector<int> both = {descendant, stranger};
  std::sort(both.begin(), both.end());
  EXPECT_EQ(anywhere, both);

  EXPECT_EQ(EndProcessesCarryingMark(mark, 200, MarkScope::kDescendants), 1);
  EXPECT_FALSE(Running(descendant));
  EXPECT_TRUE(Running(stranger));
  EXPECT_EQ(EndProcessesCarryingMark(mark, 200), 1);
  EXPECT_FALSE(Running(stranger));
  ProcessClose(tool);
  ProcessClose(earlier);
}

TEST_F(BuildToolsTest, AProcessThatIgnoresSigtermIsKilled) {
  const std::string mark = NewToolMark();
  MarkBuildTools(mark);
  const std::string pid_file = dir_.path() + "stubborn.pid";
  Process* tool = ProcessStart(
      "/bin/sh",
      std::vector<std::string>{"-c", "trap '' TERM; echo $$ > " + pid_file + "; while :; do sleep 1; done"},
      "", kProgramOpen);
  ASSERT_NE(tool, nullptr);
  const pid_t pid = ReadPid(pid_file);
  ASSERT_GT(pid, 0);
  EXPECT_GE(EndProcessesCarryingMark(mark, 50), 1);
  EXPECT_FALSE(Running(pid));
  ProcessClose(tool);
}

// While a build runs (its mark is set), a descendant that a tool left
// behind and that Quillon adopted is reaped once it ends, not only at the
// end of the build: a window that stays open gathers no zombies.
TEST_F(BuildToolsTest, AnAdoptedDescendantThatEndsIsReapedWhileTheBuildRuns) {
  MarkBuildTools(NewToolMark());
  const std::string pid_file = dir_.path() + "orphan.pid";
  const std::string go = dir_.path() + "go";
  // The grandchild, in a session of its own, outlives the tool and ends
  // when the test says so.
  Process* tool = ProcessStart(
      "/bin/sh",
      std::vector<std::string>{"-c", "setsid /bin/sh -c 'echo $$ > " + pid_file + ".new; mv " + pid_file +
                                         ".new " + pid_file + "; while [ ! -e " + go +
                                         " ]; do sleep 0.01; done' & while [ ! -s " + pid_file +
                                         " ]; do sleep 0.01; done"},
      "", kProgramWait);
  ASSERT_NE(tool, nullptr);
  const pid_t orphan = ReadPid(pid_file);
  ASSERT_GT(orphan, 0);
  qtest::WriteFile(go, "");
  // Reaped, so gone from /proc, while the mark is still set.
  bool gone = false;
  for (int i = 0; i < 3000 && !gone; ++i) {
    gone = !qtest::Exists("/proc/" + std::to_string(orphan));
    if (!gone) usleep(10000);
  }
  EXPECT_TRUE(gone) << "process " << orphan << " is still there (a zombie?)";
  MarkBuildTools("");
}

// The reaper looks at every ended child of Quillon; those the runner
// started are the runner's to reap, or their exit codes would be lost.
TEST_F(BuildToolsTest, ReapingAlongsideTheRunnerNeverTakesItsChildren) {
  MarkBuildTools(NewToolMark());
  std::atomic<bool> done{false};
  std::thread reaper([&done] {
    while (!done) ReapAdoptedChildren();
  });
  std::vector<BatchRun> runs(150);
  for (BatchRun& run : runs) run.arguments = {"-c", "exit 7"};
  ASSERT_TRUE(ProcessRunBatch("/bin/sh", runs, 8, [](size_t) { return true; },
                              [&runs](size_t) { return runs.size(); }));
  for (int k = 0; k < 20; ++k) {
    Process* p = ProcessStart("/bin/sh", std::vector<std::string>{"-c", "exit 5"}, "", kProgramOpen);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(ProcessWaitExit(p, 10000), 5);
    ProcessClose(p);
  }
  done = true;
  reaper.join();
  MarkBuildTools("");
  for (const BatchRun& run : runs) EXPECT_EQ(run.exit_code, 7);
}

}  // namespace
