// The waiting start: it sleeps until the program ends while keeping both
// pipes drained, and ends with the program even when a program it started
// keeps the pipes open.
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "core/process.h"
#include "testing/files.h"

namespace {

class ProcessWaitTest : public ::testing::Test {
 protected:
  qtest::ScratchDir dir_;
};

TEST_F(ProcessWaitTest, BothStreamsFarBeyondAPipeArriveWhole) {
  // Interleaved writes to both pipes, each stream several times what a pipe
  // holds: neither may stall the program nor lose or reorder a byte.
  const std::string prog = dir_.Script(
      "both", "i=0; while [ $i -lt 40 ]; do head -c 20000 /dev/zero | tr '\\0' o; head -c 20000 /dev/zero | tr '\\0' e >&2; "
              "i=$((i+1)); done; echo; echo end; echo >&2; echo fin >&2; exit 3");
  Process* p = ProcessStart(prog, "", "", kProgramOpen | kProgramRead | kProgramError | kProgramWait);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(ProcessExitCode(p), 3);
  EXPECT_EQ(ProcessReadLine(p), std::string(800000, 'o'));
  EXPECT_EQ(ProcessReadLine(p), "end");
  std::string errors;
  while (!ProcessErrorEnded(p)) {
    ProcessWaitReadable(p, 100);
    errors += ProcessReadErrorLine(p);
    errors += '|';
  }
  EXPECT_NE(errors.find(std::string(800000, 'e') + "|"), std::string::npos);
  EXPECT_NE(errors.find("fin|"), std::string::npos);
  ProcessClose(p);
}

TEST_F(ProcessWaitTest, EndsWithTheProgramWhileItsChildStillHoldsThePipes) {
  // The background child inherits both pipes and writes its marker only
  // after half a minute, far beyond what even a loaded machine needs to
  // end the wait; a wait that lasted as long as the pipes would see it.
  const std::string marker = dir_.path() + "late";
  const std::string prog =
      dir_.Script("leaves", "( sleep 30; echo late > \"$1\" ) & echo started; echo warned >&2; exit 5");
  Process* p = ProcessStart(prog, "\"" + marker + "\"", "", kProgramOpen | kProgramRead | kProgramError | kProgramWait);
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(qtest::Exists(marker));
  EXPECT_EQ(ProcessExitCode(p), 5);
  EXPECT_EQ(ProcessReadLine(p), "started");
  ProcessClose(p);
}

TEST_F(ProcessWaitTest, WithoutCapturedStreamsStillWaitsForTheEnd) {
  const std::string marker = dir_.path() + "done";
  const std::string prog = dir_.Script("quiet", "sleep 0.3; echo done > \"$1\"");
  Process* p = ProcessStart(prog, "\"" + marker + "\"", "", kProgramOpen | kProgramWait);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(qtest::Exists(marker));
  EXPECT_EQ(ProcessExitCode(p), 0);
  ProcessClose(p);
}

}  // namespace
