#include "core/work_dirs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "core/temp_dir_test_support.h"

namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class WorkDirsTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(WorkDirsTest, CreatePathMakesEveryMissingDirectory) {
  const std::string root = dir_.path();
  struct Case {
    std::string path;
    int expected;
    std::string must_exist;  // a directory that must exist afterwards ("" for none)
    std::string must_not_exist;
  } const cases[] = {
      {root + "Quillon/Demo/ASM/", 1, root + "Quillon/Demo/ASM/", ""},
      {root + "Quillon/Demo/ASM/", 1, "", ""},  // all there already
      {root + "no/slash/at/end", 1, root + "no/slash/at/end/", ""},
      {root + "stop//here/", 0, root + "stop/", root + "stop/here"},
      {root + "file.txt/sub/", 0, "", root + "file.txt/sub"},
      {"", 0, "", ""},
  };
  dir_.Write("file.txt", "x");
  for (const Case& c : cases) {
    EXPECT_EQ(CreatePath(c.path), c.expected) << c.path;
    if (!c.must_exist.empty()) {
      EXPECT_TRUE(IsDirectory(c.must_exist)) << c.must_exist;
    }
    if (!c.must_not_exist.empty()) {
      EXPECT_FALSE(IsDirectory(c.must_not_exist)) << c.must_not_exist;
    }
  }
  EXPECT_EQ(ModeOf(root + "Quillon"), 0700u);
  EXPECT_EQ(ModeOf(root + "Quillon/Demo/ASM"), 0700u);
}

TEST_F(WorkDirsTest, RelativePathNeverCreatesItsFirstField) {
  char own[4096];
  ASSERT_NE(getcwd(own, sizeof own), nullptr);
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  EXPECT_EQ(CreatePath("a/b/"), 0);
  EXPECT_FALSE(IsDirectory("a"));
  ASSERT_EQ(mkdir("a", 0700), 0);
  EXPECT_EQ(CreatePath("a/b/c/"), 1);
  EXPECT_TRUE(IsDirectory("a/b/c"));
  EXPECT_EQ(CreatePath("solo"), 0);  // a single field is only a prefix
  ASSERT_EQ(chdir(own), 0);
}

TEST_F(WorkDirsTest, RemovalDeletesFilesWithADotAndSubdirectories) {
  const std::string asm_dir = dir_.path() + "ASM/";
  ASSERT_EQ(CreatePath(asm_dir + "deeper/deepest/"), 1);
  dir_.Write("ASM/a.asm", "x");
  dir_.Write("ASM/.hidden", "x");
  dir_.Write("ASM/deeper/b.o", "x");
  dir_.Write("ASM/deeper/deepest/c.d.e", "x");
  EXPECT_TRUE(RemoveWorkDirectory(asm_dir));
  EXPECT_EQ(FileSize(asm_dir), -1);
}

TEST_F(WorkDirsTest, FileWithoutADotMakesTheRemovalFail) {
  const std::string lib = dir_.path() + "LIB";
  ASSERT_EQ(CreatePath(lib + "/sub/"), 1);
  dir_.Write("LIB/lib.desc", "x");
  dir_.Write("LIB/sub/README", "keep me");
  EXPECT_FALSE(RemoveWorkDirectory(lib));
  EXPECT_EQ(ReadWholeFile(lib + "/sub/README"), "keep me");
  EXPECT_TRUE(IsDirectory(lib));
  EXPECT_FALSE(RemoveWorkDirectory(dir_.path() + "missing/"));
}

TEST_F(WorkDirsTest, RemovalNeverFollowsALinkOutOfTheFolder) {
  const std::string outside = dir_.path() + "outside/";
  ASSERT_EQ(CreatePath(outside), 1);
  dir_.Write("outside/precious.txt", "data");
  ASSERT_EQ(CreatePath(dir_.path() + "OBJ/"), 1);
  ASSERT_EQ(symlink(outside.c_str(), (dir_.path() + "OBJ/link.dir").c_str()), 0);
  EXPECT_TRUE(RemoveWorkDirectory(dir_.path() + "OBJ/"));
  EXPECT_EQ(ReadWholeFile(outside + "precious.txt"), "data");
}

TEST_F(WorkDirsTest, SizesAndDirectories) {
  dir_.Write("five", "12345");
  dir_.Write("zero", "");
  EXPECT_EQ(FileSize(dir_.path() + "five"), 5);
  EXPECT_EQ(FileSize(dir_.path() + "zero"), 0);
  EXPECT_EQ(FileSize(dir_.path() + "none"), -1);
  EXPECT_EQ(FileSize(dir_.path()), -2);
  EXPECT_EQ(FileSize(""), -1);
  EXPECT_TRUE(IsDirectory(dir_.path()));
  EXPECT_FALSE(IsDirectory(dir_.path() + "five"));
  EXPECT_FALSE(IsDirectory(""));
}

}  // namespace
