#include "core/write_failure.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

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
    EXPECT_EQ(WriteFailureText(c.error), c.text) << c.error;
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
  EXPECT_EQ(WriteFailureText(error), "the disk is full");
}

}  // namespace
