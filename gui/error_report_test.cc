#include "gui/error_report.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "testing/files.h"

namespace {

TEST(ErrorReportTest, LayoutWithTargetAddressOnlyForSegv) {
  FaultInfo f;
  f.code = 11;
  f.code_address = 4198400;
  f.target_address = 0;
  const char* names[8] = {"EAX", "EBX", "ECX", "EDX", "EBP", "ESI", "EDI", "ESP"};
  for (int i = 0; i < 8; ++i) {
    f.register_names[i] = names[i];
    // The values run from -1 to 6, so one report covers a negative number, zero and positive ones.
    f.registers[i] = i - 1;
  }
  char buf[2048];
  FormatErrorReport(f, buf, sizeof(buf));
  EXPECT_EQ(std::string(buf),
            "A program error was detected:\r"
            "\r"
            "Error Message:   Segmentation violation\r"
            "Error Code:      11\r"
            "Code Address:    4198400\r"
            "Target Address:  0\r"
            "Sourcecode line: Enable OnError lines support to get code line information.\r"
            "\r"
            "Register content:\r"
            "EAX = -1\rEBX = 0\rECX = 1\rEDX = 2\rEBP = 3\rESI = 4\rEDI = 5\rESP = 6\r");
  // The target address is still set in `f`; the code alone decides that its line goes away.
  f.code = 8;
  FormatErrorReport(f, buf, sizeof(buf));
  EXPECT_EQ(std::string(buf).find("Target Address"), std::string::npos);
  EXPECT_NE(std::string(buf).find("Error Message:   Floating-point exception\r"), std::string::npos);
}

TEST(ErrorReportTest, UpperHalfAddressesAreNegativeOnI386) {
  FaultInfo f;
  f.code = 4;
  f.registers_32bit = true;
  // As an int64_t this is 2147483648; only the 32-bit flag turns it negative. The register names
  // stay null here, which the report shows as "?".
  f.code_address = 0x80000000LL;
  char buf[2048];
  FormatErrorReport(f, buf, sizeof(buf));
  EXPECT_NE(std::string(buf).find("Code Address:    -2147483648\r"), std::string::npos);
}

TEST(ErrorReportTest, MessagesByCode) {
  EXPECT_STREQ(ErrorMessageFor(4), "Illegal instruction");
  EXPECT_STREQ(ErrorMessageFor(5), "Trace trap");
  EXPECT_STREQ(ErrorMessageFor(6), "Abort signal");
  EXPECT_STREQ(ErrorMessageFor(7), "BUS Error");
  EXPECT_STREQ(ErrorMessageFor(31), "Bad system call");
  EXPECT_STREQ(ErrorMessageFor(2), "Unknown error code");
}

TEST(ErrorReportTest, TinyBufferStaysTerminated) {
  FaultInfo f;
  f.code = 6;
  char buf[10];
  size_t n = FormatErrorReport(f, buf, sizeof(buf));
  // The result counts the characters written, not the length the full report would have had.
  EXPECT_EQ(n, 9u);
  EXPECT_EQ(std::string(buf), "A program");
}

// Runs `fault` in a child whose report is "shown" by printf into a file;
// returns the exit status and the shown text.
std::pair<int, std::string> FaultInChild(const std::function<void()>& fault) {
  qtest::ScratchDir scratch("quillon_report");
  const std::string shown = scratch / "shown";
  int fd = open(shown.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fd, 1);
    InstallErrorReport("/usr/bin/printf", "%s", "");
    fault();
    _exit(99);  // not reached
  }
  close(fd);
  int status = 0;
  waitpid(pid, &status, 0);
  return {status, qtest::ReadFile(shown)};
}

TEST(ErrorReportTest, NullPointerWriteReportsSegvAndEndsWithZero) {
  auto [status, text] = FaultInChild([] {
    volatile int* p = nullptr;
    *p = 1;
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(text.find("Error Message:   Segmentation violation\r"), std::string::npos) << text;
  EXPECT_NE(text.find("Error Code:      11\r"), std::string::npos);
  EXPECT_NE(text.find("Target Address:  0\r"), std::string::npos);
#if defined(__x86_64__)
  EXPECT_NE(text.find("\rRAX = "), std::string::npos);
  EXPECT_NE(text.find("\rRSP = "), std::string::npos);
#endif
}

TEST(ErrorReportTest, IntegerDivisionByZeroReportsFpe) {
  auto [status, text] = FaultInChild([] {
    // volatile keeps the compiler from working out the division itself; it must trap at run time.
    volatile int zero = 0;
    volatile int x = 7 / zero;
    (void)x;
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(text.find("Error Code:      8\r"), std::string::npos) << text;
  EXPECT_EQ(text.find("Target Address"), std::string::npos);
}

TEST(ErrorReportTest, AbortReportsCodeSix) {
  // The handler exits instead of returning to abort, so the child ends normally and not by the
  // signal.
  auto [status, text] = FaultInChild([] { abort(); });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(text.find("Error Message:   Abort signal\r"), std::string::npos) << text;
}

}  // namespace
