#include "core/write_failure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "testing/files.h"
#include "testing/full_disk.h"

namespace {

TEST(WriteFailureTest, AFullDiskOrQuotaIsSaidAsSuchAndEveryOtherCauseInTheSystemsWords) {
  const struct {
    int error;
    const char* text;
    bool full;
  } cases[] = {
      {ENOSPC, "the disk is full", true},     {EDQUOT, "the disk quota is exceeded", true},
      {EFBIG, std::strerror(EFBIG), false},   {EIO, std::strerror(EIO), false},
      {EACCES, std::strerror(EACCES), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InEnglish(WriteFailureText(c.error)), c.text) << c.error;
    EXPECT_EQ(IsDiskFull(c.error), c.full) << c.error;
  }
}

TEST(WriteFailureTest, TheErrnoOfAWriteToAFullDeviceIsTheDiskFull) {
  // /dev/full fails every write as a full disk does.
  const int fd = open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(write(fd, "x", 1), -1);
  const int error = errno;
  close(fd);
  EXPECT_EQ(InEnglish(WriteFailureText(error)), "the disk is full");
}

}  // namespace

namespace {

// Asked after a tool failed: a folder with room is not taken for a full one
// (the tool's own cause then stands), a full one is, down to a few pages
// left, and the look leaves nothing behind in the folder.
TEST(WriteFailureTest, AFolderIsOutOfRoomOnlyWhenItsDiskCannotTakeASmallFile) {
  qtest::ScratchDir scratch("quillon-room");
  ASSERT_TRUE(scratch.ok());
  const std::string dir = scratch.path() + "disk/";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  EXPECT_EQ(FolderOutOfRoom(scratch.path()), 0);
  EXPECT_EQ(FolderOutOfRoom(scratch.path() + "missing/"), 0);
  const struct {
    bool filled;
    size_t room;
    int expected;
  } cases[] = {{false, 0, 0}, {true, 0, ENOSPC}, {true, 8 * 4096, ENOSPC}, {true, 32 * 4096, 0}};
  for (const auto& c : cases) {
    const qtest::SmallDiskRun run = qtest::RunOnSmallDisk(
        {dir},
        [&dir] {
          const int by_path = FolderOutOfRoom(dir);
          const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
          const int by_fd = FolderOutOfRoomAt(fd);
          close(fd);
          return std::to_string(by_path) + " " + std::to_string(by_fd) + " " +
                 std::to_string(qtest::ListDir(dir).size());
        },
        c.filled, 1024 * 1024, c.room);
    if (!run.ran) GTEST_SKIP() << run.skip;
    // The fill file is the only entry of a filled disk.
    EXPECT_EQ(run.said,
              std::to_string(c.expected) + " " + std::to_string(c.expected) + " " + (c.filled ? "1" : "0"))
        << "filled " << c.filled << ", room " << c.room;
  }
}

}  // namespace
