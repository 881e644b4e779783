#include "preferences/prefs.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "testing/files.h"

namespace {

using qtest::Exists;
using qtest::ListDir;
using qtest::ReadFile;
using qtest::RunInChild;
using qtest::ScratchDir;
using qtest::WriteFile;

const std::string kFixtures = std::string(QUILLON_TESTDATA_DIR) + "/prefs/";

// Every test leaves nothing open for the next one.
class PrefsTest : public ::testing::Test {
 protected:
  void TearDown() override { PrefsClose(); }

  // A copy of a fixture in the temporary directory, so write-backs never
  // touch the source tree.
  std::string CopyFixture(const std::string& name) {
    const std::string path = dir_ / name;
    WriteFile(path, ReadFile(kFixtures + name));
    return path;
  }
  std::string Make(const std::string& name, const std::string& text) {
    const std::string path = dir_ / name;
    WriteFile(path, text);
    return path;
  }

  ScratchDir dir_;
};

struct ReadCase {
  const char* group;
  const char* key;
  const char* expected;
};

TEST_F(PrefsTest, ReadsEveryLineLayout) {
  ASSERT_TRUE(PrefsOpen(CopyFixture("layouts.ini")));
  const ReadCase cases[] = {
      {"", "TopKey", "before any group"},
      {"", "Shared", "top"},
      {" Spaced ", "Inside", "spaced group"},          // indented, text after "]" ignored
      {"NoClose", "Open", "no closing bracket"},       // name runs to the end of the line
      {"Main", "Plain", "value"},                      // indented key, no blanks around "="
      {"Main", "Blanks", "spaced value"},              // blanks and tabs on both sides
      {"Main", "NoEquals", ""},                        // a line without "=" is a key
      {"Main", "AfterNoEquals", "still read"},
      {"Main", "", "empty name"},                      // a line starting with "="
      {"Main", "Multi", "a = b"},                      // only the first "=" splits
      {"Main", "Shared", "main"},
      {"MAIN", "mixedcase", "found"},                  // names ignore letter case
      {"main", "Plain", "value"},                      // the first of two equal groups wins
      {"Main", "OnlyInSecond", "dflt"},                // ... and the second is never searched
      {"Main", "TopKey", "dflt"},                      // keys before the first group need ""
      {"Main", "tight comment", "dflt"},               // comments are not keys
      {"", "Inside", "dflt"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(std::string(c.group) + " / " + c.key);
    EXPECT_TRUE(PrefsGroup(c.group));
    EXPECT_EQ(PrefsReadText(c.key, "dflt"), c.expected);
  }
}

TEST_F(PrefsTest, GroupNamesAreUntrimmedInFileOrder) {
  ASSERT_TRUE(PrefsOpen(CopyFixture("layouts.ini")));
  EXPECT_EQ(PrefsGroupNames(), (std::vector<std::string>{" Spaced ", "NoClose", "Main", "main"}));
  EXPECT_FALSE(PrefsGroup("Spaced"));  // the blanks belong to the name
  PrefsClose();
  EXPECT_TRUE(PrefsGroupNames().empty());
}

TEST_F(PrefsTest, MissingGroupOrKeyGivesTheDefaultUntrimmed) {
  ASSERT_TRUE(PrefsOpen(Make("a.ini", "Top = 5\n[Main]\nKey = 7\n")));
  EXPECT_FALSE(PrefsGroup("Absent"));
  // While a group is pending every read gives its default, even for keys
  // that exist elsewhere.
  EXPECT_EQ(PrefsReadText("Key", "  keep blanks "), "  keep blanks ");
  EXPECT_EQ(PrefsReadText("Top", "d"), "d");
  EXPECT_EQ(PrefsReadNumber("Key", -3), -3);
  EXPECT_TRUE(PrefsGroup("Main"));
  EXPECT_EQ(PrefsReadText("Nope", " x "), " x ");
  EXPECT_EQ(PrefsReadNumber("Nope", 99), 99);
  EXPECT_EQ(PrefsReadNumber("Key", 99), 7);
}

TEST_F(PrefsTest, NumbersFollowStrtolAndSaturate) {
  struct NumberCase {
    const char* stored;
    int32_t expected;
  };
  const NumberCase cases[] = {
      {" 42abc", 42},          {"abc", 0},
      {"-7", -7},              {"+15", 15},
      {"", 0},                 {"0x1F", 0},
      {"007", 7},              {"- 7", 0},
      {"2147483647", INT32_MAX}, {"2147483648", INT32_MAX},
      {"-2147483648", INT32_MIN}, {"-2147483649", INT32_MIN},
      {"99999999999999999999999", INT32_MAX}, {"-99999999999999999999999", INT32_MIN},
  };
  std::string text = "[N]\n";
  for (size_t i = 0; i < std::size(cases); ++i) {
    text += "k" + std::to_string(i) + " =" + cases[i].stored + "\n";
  }
  ASSERT_TRUE(PrefsOpen(Make("n.ini", text)));
  ASSERT_TRUE(PrefsGroup("N"));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].stored);
    EXPECT_EQ(PrefsReadNumber("k" + std::to_string(i), 12345), cases[i].expected);
  }
}

TEST_F(PrefsTest, WritesReplaceInPlaceAppendToGroupAndAddPendingGroupsAtTheEnd) {
  const std::string path = Make("w.ini",
                                "Top = 1\n"
                                "[Main]\n"
                                "language=French\n"
                                "; trailing comment\n"
                                "[Other]\n"
                                "Keep = me\n");
  ASSERT_TRUE(PrefsOpen(path));
  ASSERT_TRUE(PrefsGroup("MAIN"));
  PrefsWriteText("Language", "English");  // same key, new letter case, same place
  PrefsWriteNumber("NumItems", -12);      // after the group's last entry (the comment)
  EXPECT_FALSE(PrefsGroup("New"));
  PrefsWriteNumber("Zero", 0);            // the pending group is appended first
  PrefsWriteNumber("Min", INT32_MIN);
  EXPECT_TRUE(PrefsGroup(""));
  PrefsWriteText("Before", "groups");     // keys without a group go before the first one
  EXPECT_EQ(PrefsReadText("Before", ""), "groups");  // writes are visible before closing
  PrefsClose();
  EXPECT_EQ(ReadFile(path),
            "Top = 1\n"
            "Before = groups\n"
            "[Main]\n"
            "Language = English\n"
            "; trailing comment\n"
            "NumItems = -12\n"
            "[Other]\n"
            "Keep = me\n"
            "[New]\n"
            "Zero = 0\n"
            "Min = -2147483648\n");
}

TEST_F(PrefsTest, WriteBackDropsBlankLinesAndCarriageReturns) {
  const std::string path = CopyFixture("crlf.ini");
  ASSERT_TRUE(PrefsOpen(path));
  ASSERT_TRUE(PrefsGroup("Main"));
  PrefsWriteNumber("NumItems", 3);
  PrefsClose();
  EXPECT_EQ(ReadFile(path), "[Main]\nLanguage = English\n; note\nNumItems = 3\n");
}

TEST_F(PrefsTest, ClosingWithoutWritesLeavesEveryByte) {
  for (const char* name : {"crlf.ini", "bom.ini", "layouts.ini"}) {
    SCOPED_TRACE(name);
    const std::string path = CopyFixture(name);
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    ASSERT_TRUE(PrefsOpen(path));
    PrefsGroup("Main");
    PrefsReadText("Language", "");
    PrefsClose();
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(ReadFile(path), ReadFile(kFixtures + name));
    EXPECT_EQ(before.st_ino, after.st_ino);  // not even replaced by an equal copy
  }
}

TEST_F(PrefsTest, ByteOrderMarkFileDecodesAndEncodesValues) {
  const std::string path = CopyFixture("bom.ini");
  ASSERT_TRUE(PrefsOpen(path));
  ASSERT_TRUE(PrefsGroup("Main"));
  EXPECT_EQ(PrefsReadText("Accent", "d"), "\xE9t\xE9");
  EXPECT_EQ(PrefsReadText("Euro", "d"), "");    // above U+00FF
  EXPECT_EQ(PrefsReadText("Broken", "d"), "");  // malformed UTF-8
  EXPECT_EQ(PrefsReadText("Latin", "d"), "");
  EXPECT_EQ(PrefsReadText("Cl\xE9", "d"), "key named with an accent");  // names are encoded
  EXPECT_EQ(PrefsGroupNames(), (std::vector<std::string>{"Main", "Caf\xE9"}));
  ASSERT_TRUE(PrefsGroup("CAF\xE9"));  // only ASCII letters fold: É would not match é
  EXPECT_EQ(PrefsReadText("Where", "d"), "caf\xE9 group");
  PrefsWriteText("Where", "\xE0 c\xF4t\xE9");
  PrefsClose();
  EXPECT_EQ(ReadFile(path),
            "\xEF\xBB\xBF\n"
            "[Main]\n"
            "Accent = \xC3\xA9t\xC3\xA9\n"
            "Euro = \xE2\x82\xAC\n"
            "Broken = \xC3\n"
            "Latin = \xE9\n"
            "Cl\xC3\xA9 = key named with an accent\n"
            "[Caf\xC3\xA9]\n"
            "Where = \xC3\xA0 c\xC3\xB4t\xC3\xA9\n");
  // The rewritten file opens the same way: its first line is just empty.
  ASSERT_TRUE(PrefsOpen(path));
  ASSERT_TRUE(PrefsGroup("Caf\xE9"));
  EXPECT_EQ(PrefsReadText("Where", ""), "\xE0 c\xF4t\xE9");
}

TEST_F(PrefsTest, ShortFilesArePlain) {
  // Two bytes of a mark are text, not a mark; a plain file keeps bytes as they are.
  const std::string path = Make("s.ini", "\xEF\xBB");
  ASSERT_TRUE(PrefsOpen(path));
  ASSERT_TRUE(PrefsGroup(""));
  EXPECT_EQ(PrefsReadText("\xEF\xBB", "d"), "");
  PrefsWriteText("k", "\xE9");
  PrefsClose();
  EXPECT_EQ(ReadFile(path), "\xEF\xBB\nk = \xE9\n");  // the line without "=" as it was
}

TEST_F(PrefsTest, CreateStartsEmptyWithoutMarkAndReplacesTheFileAtClose) {
  const std::string path = Make("c.ini", "\xEF\xBB\xBF[Old]\nx = 1\n");
  ASSERT_TRUE(PrefsCreate(path));
  EXPECT_EQ(ReadFile(path), "\xEF\xBB\xBF[Old]\nx = 1\n");  // kept until the new content is complete
  EXPECT_TRUE(PrefsGroupNames().empty());
  EXPECT_FALSE(PrefsGroup("Main"));
  PrefsWriteText("Name", "\xE9");
  PrefsClose();
  EXPECT_EQ(ReadFile(path), "[Main]\nName = \xE9\n");

  const std::string untouched = dir_ / "created_only.ini";
  ASSERT_TRUE(PrefsCreate(untouched));
  PrefsClose();
  EXPECT_TRUE(Exists(untouched));
  EXPECT_EQ(ReadFile(untouched), "");
}

TEST_F(PrefsTest, FailedCreateOpensNothing) {
  const std::string path = dir_ / "no_such_dir/c.ini";
  EXPECT_FALSE(PrefsCreate(path));
  EXPECT_FALSE(PrefsGroup("Main"));
  EXPECT_FALSE(PrefsGroup(""));
  PrefsWriteText("k", "v");
  EXPECT_EQ(PrefsReadText("k", "d"), "d");
  PrefsClose();
  EXPECT_FALSE(Exists(path));
}

TEST_F(PrefsTest, MissingFileCountsAsOpenAndEmptyAndLeavesNothingBehind) {
  const std::string path = dir_ / "absent.ini";
  EXPECT_FALSE(PrefsOpen(path));
  EXPECT_TRUE(PrefsGroup(""));  // open, but empty
  EXPECT_FALSE(PrefsGroup("Main"));
  PrefsWriteText("Key", "v");
  EXPECT_EQ(PrefsReadText("Key", "d"), "v");
  PrefsClose();
  EXPECT_FALSE(Exists(path));
  EXPECT_TRUE(ListDir(dir_.path()).empty());
}

TEST_F(PrefsTest, MissingFileThatAppearsBeforeCloseReceivesTheWrites) {
  const std::string path = dir_ / "late.ini";
  EXPECT_FALSE(PrefsOpen(path));
  PrefsGroup("Main");
  PrefsWriteNumber("n", 1);
  WriteFile(path, "old content\n");
  PrefsClose();
  EXPECT_EQ(ReadFile(path), "[Main]\nn = 1\n");
}

// A profile file that does not exist before the first profile is saved.
TEST_F(PrefsTest, OpenOrNewCreatesAMissingFileOnlyWhenWrittenTo) {
  const std::string path = dir_ / "new.ini";
  EXPECT_TRUE(PrefsOpenOrNew(path));
  EXPECT_EQ(PrefsReadText("Key", "d"), "d");
  PrefsClose();
  EXPECT_FALSE(Exists(path));  // nothing written, nothing created
  EXPECT_TRUE(PrefsOpenOrNew(path));
  PrefsGroup("First");
  PrefsWriteText("Source", "/a.pb");
  PrefsWriteNumber("Unicode", 1);
  PrefsClose();
  EXPECT_EQ(ReadFile(path), "[First]\nSource = /a.pb\nUnicode = 1\n");
  EXPECT_EQ(ListDir(dir_.path()), std::vector<std::string>{"new.ini"});  // no temporary left
  // An existing file opens for update as with PrefsOpen.
  EXPECT_TRUE(PrefsOpenOrNew(path));
  PrefsGroup("Second");
  PrefsWriteText("Source", "/b.pb");
  PrefsClose();
  EXPECT_EQ(ReadFile(path), "[First]\nSource = /a.pb\nUnicode = 1\n[Second]\nSource = /b.pb\n");
  // What is not a missing file is not made one.
  EXPECT_FALSE(PrefsOpenOrNew(dir_.path()));
  PrefsWriteText("k", "v");
  PrefsClose();
  EXPECT_FALSE(PrefsOpenOrNew(dir_ / "no/such/folder.ini"));
  PrefsGroup("G");
  PrefsWriteText("k", "v");
  PrefsClose();
  EXPECT_FALSE(Exists(dir_ / "no"));
}

TEST_F(PrefsTest, DirectoryDoesNotOpen) {
  EXPECT_FALSE(PrefsOpen(dir_.path()));
  EXPECT_EQ(PrefsReadText("k", "d"), "d");
}

TEST_F(PrefsTest, OpeningAnotherFileWritesBackTheFirst) {
  const std::string a = Make("a.ini", "[Main]\n");
  const std::string b = Make("b.ini", "[Main]\nk = b\n");
  ASSERT_TRUE(PrefsOpen(a));
  PrefsGroup("Main");
  PrefsWriteText("k", "a");
  ASSERT_TRUE(PrefsOpen(b));
  EXPECT_EQ(ReadFile(a), "[Main]\nk = a\n");
  PrefsGroup("Main");
  EXPECT_EQ(PrefsReadText("k", ""), "b");
  ASSERT_TRUE(PrefsCreate(a));  // a create closes too, leaving b as it was
  EXPECT_EQ(ReadFile(b), "[Main]\nk = b\n");
}

TEST_F(PrefsTest, ProgramEndWritesBackTheOpenFile) {
  const std::string path = Make("end.ini", "[Main]\n");
  const int status = RunInChild([&] {
    PrefsOpen(path);
    PrefsGroup("Main");
    PrefsWriteText("Saved", "at exit");
    std::exit(0);  // the normal end of the program, static objects included
    return 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(path), "[Main]\nSaved = at exit\n");
}

TEST_F(PrefsTest, ReadOnlyFileInWritableDirectoryStaysUnchanged) {
  const std::string original = "[Main]\r\n\r\nKey=old\r\n";
  const std::string path = Make("ro.ini", original);
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  // Root may write any file, so the check runs as an ordinary user.
  const int status = RunInChild(
      [&] {
        if (access(dir_.path().c_str(), W_OK) != 0) return 3;  // the directory is writable
        if (!PrefsOpen(path)) return 4;                         // opened for reading
        PrefsGroup("Main");
        if (PrefsReadText("Key", "") != "old") return 5;
        PrefsWriteText("Key", "new");
        PrefsClose();
        return 0;
      },
      /*unprivileged=*/true, dir_.path());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(path), original);
  EXPECT_EQ(ListDir(dir_.path()), std::vector<std::string>{"ro.ini"});
}

TEST_F(PrefsTest, WriteBackThatHitsTheFileSizeLimitKeepsTheOriginal) {
  const std::string original = "[Main]\nKey = old\n";
  const std::string path = Make("big.ini", original);
  const int status = RunInChild([&] {
    signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG
    if (!PrefsOpen(path)) return 3;
    PrefsGroup("Main");
    PrefsWriteText("Key", std::string(8192, 'x'));
    struct rlimit limit = {4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 4;
    PrefsClose();
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(path), original);
  EXPECT_EQ(ListDir(dir_.path()), std::vector<std::string>{"big.ini"});
}

TEST_F(PrefsTest, CreateOverAFileThatHitsTheFileSizeLimitKeepsTheOriginal) {
  const std::string original = "[PATH]\nPureBasic = /opt/pb/\n";
  const std::string path = Make("Profile_Work.ini", original);
  const int status = RunInChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {16, 16};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 4;
    if (!PrefsCreate(path)) return 3;
    PrefsGroup("PATH");
    PrefsWriteText("PureBasic", "/somewhere/else/entirely/");
    PrefsClose();
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(path), original);
  EXPECT_EQ(ListDir(dir_.path()), std::vector<std::string>{"Profile_Work.ini"});
}

TEST_F(PrefsTest, BytesPassUnchangedInBothEncodings) {
  const std::string path_bytes = "/opt/J\xC3\xBCrgen Tools/quillon";  // UTF-8 from the file system
  for (const std::string& start : {std::string("\xEF\xBB\xBF[T]\n"), std::string("[T]\n")}) {
    const std::string path = Make("bytes.ini", start);
    ASSERT_TRUE(PrefsOpen(path));
    PrefsGroup("T");
    PrefsWriteBytes("Command", path_bytes);
    PrefsWriteText("Name", "J\xFCrgen");  // program text: ISO-8859-15
    EXPECT_EQ(PrefsReadBytes("Command", ""), path_bytes);
    PrefsClose();
    const bool utf8 = start[0] == '\xEF';
    // A file with the mark is written back with the mark on a line of its own.
    EXPECT_EQ(ReadFile(path), (utf8 ? "\xEF\xBB\xBF\n[T]\n" : "[T]\n") + std::string("Command = ") + path_bytes +
                                  "\nName = " + (utf8 ? "J\xC3\xBCrgen" : "J\xFCrgen") + "\n");
  }
}

TEST_F(PrefsTest, ManyGroupsAreFoundAndExtendedInPlace) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "[G" + std::to_string(i) + "]\nk = " + std::to_string(i) + "\n";
  const std::string path = Make("many.ini", text);
  ASSERT_TRUE(PrefsOpen(path));
  ASSERT_TRUE(PrefsGroup("g1500"));  // letter case ignored
  EXPECT_EQ(PrefsReadText("k", ""), "1500");
  PrefsWriteText("added", "x");  // inserted mid-file: the groups after it move
  ASSERT_TRUE(PrefsGroup("G2999"));
  EXPECT_EQ(PrefsReadText("k", ""), "2999");
  ASSERT_TRUE(PrefsGroup("G1501"));
  EXPECT_EQ(PrefsReadText("k", ""), "1501");
  EXPECT_FALSE(PrefsGroup("G3000"));
  PrefsWriteText("k", "new");
  ASSERT_TRUE(PrefsGroup("G3000"));
  EXPECT_EQ(PrefsReadText("k", ""), "new");
  PrefsClose();
  const std::string written = ReadFile(path);
  EXPECT_NE(written.find("[G1500]\nk = 1500\nadded = x\n[G1501]\n"), std::string::npos);
  EXPECT_EQ(written.substr(written.size() - 16), "[G3000]\nk = new\n");
}

TEST_F(PrefsTest, SymbolicLinkStaysALinkAndItsTargetChanges) {
  ASSERT_EQ(mkdir((dir_ / "real").c_str(), 0700), 0);
  const std::string target = Make("real/tools.prefs", "[Tool_0]\n");
  const std::string link = dir_ / "link.prefs";
  ASSERT_EQ(symlink("real/tools.prefs", link.c_str()), 0);
  ASSERT_TRUE(PrefsOpen(link));
  PrefsGroup("Tool_0");
  PrefsWriteText("Command", "/usr/bin/quillon");
  PrefsClose();
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFile(target), "[Tool_0]\nCommand = /usr/bin/quillon\n");
}

}  // namespace
