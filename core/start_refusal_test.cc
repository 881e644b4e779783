#include "core/start_refusal.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "core/process.h"

namespace {

TEST(StartRefusalTest, NoDescriptorLeftIsARefusalOfTheSystemNotOfTheTool) {
  // In a child, so that the limit and the used-up descriptors go with it.
  const pid_t child = fork();
  if (child == 0) {
    rlimit limit{32, 32};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(10);
    while (open("/dev/null", O_RDONLY) >= 0) {}
    Process* p =
        ProcessStart("/bin/true", std::vector<std::string>{}, "", kProgramOpen | kProgramRead | kProgramWait);
    if (p != nullptr) _exit(11);
    const int error = ProcessLastStartError();
    if (error != EMFILE) _exit(12);
    if (!IsSystemRefusal(error)) _exit(13);
    if (InEnglish(SystemRefusalText("fasm", error)).find("fasm could not start: too many open files") != 0)
      _exit(14);
    _exit(0);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // A program that is simply missing is no such refusal.
  EXPECT_EQ(ProcessStart("/no/such/program", std::vector<std::string>{}, "", kProgramOpen), nullptr);
  EXPECT_FALSE(IsSystemRefusal(ProcessLastStartError()));
  EXPECT_NE(InEnglish(SystemRefusalText("pbcompiler", EAGAIN)).find("too many processes"), std::string::npos);
}

}  // namespace
