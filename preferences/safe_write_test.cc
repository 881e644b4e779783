#include "preferences/safe_write.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// Gives 0 when stat fails. No mode expected below is 0, so a missing file fails the comparison.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Makes listings of several names comparable whatever order they come in.
std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(SafeWriteTest, ReplacesContentAndKeepsPermissionBits) {
  ScratchDir dir;
  const std::string path = dir / "f.ini";
  WriteFile(path, "a much longer old content than the new one\n");
  ASSERT_EQ(chmod(path.c_str(), 0751), 0);
  std::string error;
  ASSERT_TRUE(SafeWriteFile(path, "new\n", false, &error)) << error;
  EXPECT_EQ(ReadFile(path), "new\n");
  EXPECT_EQ(ModeOf(path), 0751u);
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"f.ini"});
  ASSERT_TRUE(SafeWriteFile(path, "", false, &error)) << error;
  EXPECT_EQ(ReadFile(path), "");
  EXPECT_TRUE(Exists(path));
}

TEST(SafeWriteTest, FollowsLinksAndReplacesTheFinalTarget) {
  ScratchDir dir;
  ASSERT_EQ(mkdir((dir / "a").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir / "b").c_str(), 0700), 0);
  WriteFile(dir / "b/real", "old");
  ASSERT_EQ(chmod((dir / "b/real").c_str(), 0604), 0);
  // A relative link to an absolute link to the file.
  ASSERT_EQ(symlink((dir / "b/real").c_str(), (dir / "b/abs").c_str()), 0);
  ASSERT_EQ(symlink("../b/abs", (dir / "a/rel").c_str()), 0);
  EXPECT_EQ(ResolveLinks(dir / "a/rel"), dir / "b/real");
  std::string error;
  ASSERT_TRUE(SafeWriteFile(dir / "a/rel", "new", false, &error)) << error;
  EXPECT_EQ(ReadFile(dir / "b/real"), "new");
  EXPECT_EQ(ModeOf(dir / "b/real"), 0604u);
  struct stat st;
  ASSERT_EQ(lstat((dir / "a/rel").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ListDir(dir / "a"), std::vector<std::string>{"rel"});
  EXPECT_EQ(Sorted(ListDir(dir / "b")), (std::vector<std::string>{"abs", "real"}));
}

TEST(SafeWriteTest, MissingFileIsCreatedOnlyWhenAsked) {
  ScratchDir dir;
  std::string error;
  EXPECT_FALSE(SafeWriteFile(dir / "new.ini", "x", false, &error));
  EXPECT_NE(error.find("new.ini"), std::string::npos);
  EXPECT_TRUE(ListDir(dir.path()).empty());

  const mode_t old_mask = umask(022);
  EXPECT_TRUE(SafeWriteFile(dir / "new.ini", "x", true, &error)) << error;
  umask(old_mask);
  EXPECT_EQ(ReadFile(dir / "new.ini"), "x");
  EXPECT_EQ(ModeOf(dir / "new.ini"), 0644u);

  // A dangling link gets its target created; the link stays.
  ASSERT_EQ(symlink("target.ini", (dir / "dangling").c_str()), 0);
  EXPECT_TRUE(SafeWriteFile(dir / "dangling", "y", true, &error)) << error;
  EXPECT_EQ(ReadFile(dir / "target.ini"), "y");
}

TEST(SafeWriteTest, RefusesWhatIsNotARegularFileOrLoops) {
  ScratchDir dir;
  ASSERT_EQ(mkdir((dir / "d").c_str(), 0700), 0);
  ASSERT_EQ(symlink("loop2", (dir / "loop1").c_str()), 0);
  ASSERT_EQ(symlink("loop1", (dir / "loop2").c_str()), 0);
  std::string error;
  EXPECT_FALSE(SafeWriteFile(dir / "d", "x", true, &error));
  EXPECT_EQ(ResolveLinks(dir / "loop1"), "");
  EXPECT_FALSE(SafeWriteFile(dir / "loop1", "x", true, &error));
  EXPECT_EQ(Sorted(ListDir(dir.path())), (std::vector<std::string>{"d", "loop1", "loop2"}));
}

TEST(SafeWriteTest, UnwritableFileInWritableDirectoryStaysUnchanged) {
  ScratchDir dir;
  const std::string path = dir / "ro.ini";
  WriteFile(path, "keep me");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  const int status = RunInChild(
      [&] {
        if (access(dir.path().c_str(), W_OK) != 0) return 3;
        return SafeWriteFile(path, "lost", false, nullptr) ? 1 : 0;
      },
      /*unprivileged=*/true, dir.path());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(path), "keep me");
  EXPECT_EQ(ModeOf(path), 0444u);
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"ro.ini"});
}

TEST(SafeWriteTest, FileSizeLimitLeavesOriginalAndNoTemporaryFile) {
  ScratchDir dir;
  const std::string path = dir / "prefs.ini";
  WriteFile(path, "original\n");
  const int status = RunInChild([&] {
    signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG
    struct rlimit limit = {1000, 1000};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
    std::string error;
    if (SafeWriteFile(path, std::string(5000, 'z'), false, &error)) return 1;
    return error.empty() ? 2 : 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(path), "original\n");
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"prefs.ini"});
}

TEST(SafeWriteTest, ProcessKilledByTheSizeLimitStillLeavesTheOriginal) {
  ScratchDir dir;
  const std::string path = dir / "prefs.ini";
  WriteFile(path, "original\n");
  const int status = RunInChild([&] {
    struct rlimit limit = {1000, 1000};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
    SafeWriteFile(path, std::string(5000, 'z'), false, nullptr);  // SIGXFSZ ends the child
    return 1;
  });
  EXPECT_EQ(status, 128 + SIGXFSZ);
  EXPECT_EQ(ReadFile(path), "original\n");
}

}  // namespace
