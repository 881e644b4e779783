// The log's lines: every line back in order, whether held or moved to the
// temporary file, and memory given back.
#include "core/log_lines.h"

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/files.h"

namespace {

using ::testing::ElementsAre;

// Lines of varied length, some with line feeds of their own (a logged
// block of tool output is one line of the log).
std::vector<std::string> SampleLines(size_t count) {
  std::vector<std::string> lines;
  for (size_t k = 0; k < count; ++k) {
    std::string line = "12:00:00    line " + std::to_string(k) + std::string(k % 97, 'x');
    if (k % 1000 == 7) line += "\n  a second line\n";
    if (k % 5000 == 3) line.clear();
    lines.push_back(line);
  }
  return lines;
}

TEST(LogLinesTest, ManyLinesMoveToTheFileAndComeBackInOrder) {
  const std::vector<std::string> expected = SampleLines(200000);  // about 20 MB
  LogLines lines;
  for (const std::string& line : expected) lines.push_back(line);
  EXPECT_GT(lines.MovedCount(), expected.size() / 2);
  ASSERT_EQ(lines.size(), expected.size());
  EXPECT_EQ(lines.ToVector(), expected);
  EXPECT_TRUE(lines == expected);
  EXPECT_EQ(lines[7], expected[7]);  // a moved line
  EXPECT_EQ(lines.back(), expected.back());
  // Read twice: reading does not use up what was moved.
  size_t k = 0;
  for (const std::string& line : lines) EXPECT_EQ(line, expected[k++]);
  EXPECT_EQ(k, expected.size());
}

TEST(LogLinesTest, ClearForgetsEverythingAndTheNextLinesStartAfresh) {
  LogLines lines;
  for (const std::string& line : SampleLines(100000)) lines.push_back(line);
  ASSERT_GT(lines.MovedCount(), 0u);
  lines.clear();
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(lines.begin(), lines.end());
  const std::vector<std::string> again = SampleLines(60000);
  for (const std::string& line : again) lines.push_back(line);
  EXPECT_EQ(lines.ToVector(), again);
}

TEST(LogLinesTest, FewLinesAreHeldAndBehaveAsAList) {
  LogLines lines = {"a", "b"};
  lines.push_back("c");
  EXPECT_THAT(lines, ElementsAre("a", "b", "c"));
  EXPECT_EQ(lines.MovedCount(), 0u);
  EXPECT_EQ(lines[1], "b");
  lines = {"x"};
  EXPECT_EQ(lines.ToVector(), std::vector<std::string>{"x"});
}

TEST(LogLinesTest, WithoutATemporaryFolderEveryLineStaysHeld) {
  // A temporary folder that is not there: nothing can move, nothing is lost.
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old != nullptr ? old : "";
  setenv("TMPDIR", "/nonexistent-quillon-folder", 1);
  {
    const std::vector<std::string> expected = SampleLines(100000);
    LogLines lines;
    for (const std::string& line : expected) lines.push_back(line);
    EXPECT_EQ(lines.MovedCount(), 0u);
    EXPECT_EQ(lines.ToVector(), expected);
  }
  if (old != nullptr) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

TEST(LogLinesTest, AFullDiskKeepsTheLinesThatCouldNotMove) {
  // A file-size limit below what the moved lines need: the write that does
  // not fit fails, and those lines stay held instead of being lost. Run in
  // a child, as the limit would hold for the whole test program.
  const std::vector<std::string> expected = SampleLines(150000);
  const int status = qtest::RunInChild([&expected] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{6u << 20, 6u << 20};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    LogLines lines;
    for (const std::string& line : expected) lines.push_back(line);
    if (lines.MovedCount() == 0) return 3;               // nothing could move at all
    if (lines.MovedCount() == lines.size()) return 4;    // the limit was never met
    return lines.ToVector() == expected ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
