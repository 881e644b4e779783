// Preference files that only odd input reaches. The byte-order mark with
// invalid UTF-8 is covered by PrefsTest.ByteOrderMarkFileDecodesAndEncodesValues,
// a write-back that hits the file-size limit by
// PrefsTest.WriteBackThatHitsTheFileSizeLimitKeepsTheOriginal, and a
// read-only IDE tool list by the IDE tools tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "preferences/prefs.h"
#include "testing/files.h"

namespace {

using namespace std::string_literals;
using qtest::ReadFile;
using qtest::WriteFile;

// Writes `text`, adds key "k" to the keys before the first group, closes.
std::string WrittenBack(const std::string& path, const std::string& text) {
  WriteFile(path, text);
  EXPECT_TRUE(PrefsOpen(path));
  PrefsGroup("");
  PrefsWriteText("k", "1");
  PrefsClose();
  return ReadFile(path);
}

TEST(PrefsRobustTest, APlainFileStartingWithMarkBytesStaysPlainWhenWrittenBack) {
  qtest::ScratchDir dir;
  const std::string path = dir.path() + "odd.ini";
  // The first line is indented, so the file is plain and its first key's
  // name begins with EF BB BF; the group below must stay a group of its own
  // and the key must keep its name after the write-back.
  const std::string written = WrittenBack(path, " \xEF\xBB\xBF[Main]\n[Other]\nx = \xE9\n");
  // A line without "=" goes back as it was.
  EXPECT_EQ(written, " \xEF\xBB\xBF[Main]\nk = 1\n[Other]\nx = \xE9\n");
  ASSERT_TRUE(PrefsOpen(path));
  EXPECT_EQ(PrefsGroupNames(), std::vector<std::string>{"Other"});
  PrefsGroup("");
  EXPECT_EQ(PrefsReadText("\xEF\xBB\xBF[Main]", "missing"), "");
  PrefsGroup("Other");
  EXPECT_EQ(PrefsReadText("x", ""), "\xE9");  // not decoded as UTF-8
  PrefsClose();
  // And the layout is stable from then on.
  EXPECT_EQ(WrittenBack(path, written), written);
}

TEST(PrefsRobustTest, ZeroBytesAndLoneCarriageReturnsSurviveAWriteBack) {
  qtest::ScratchDir dir;
  const std::string path = dir.path() + "odd.ini";
  const std::string written = WrittenBack(path, "[A]\rv = a\0b\r\r[B]\rw=2"s);
  EXPECT_EQ(written, "k = 1\n[A]\nv = a\0b\n[B]\nw = 2\n"s);
  EXPECT_EQ(WrittenBack(path, written), written);
}

}  // namespace
