#include "core/build_tools.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "core/process.h"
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

}  // namespace
