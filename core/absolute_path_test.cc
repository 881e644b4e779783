#include "core/absolute_path.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "testing/files.h"

namespace {

// Each test goes back to the directory it started in.
class AbsolutePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    old_cwd_ = cwd;
  }
  void TearDown() override { ASSERT_EQ(chdir(old_cwd_.c_str()), 0); }

  qtest::ScratchDir scratch_;
  std::string old_cwd_;
};

TEST_F(AbsolutePathTest, RelativePathsFollowTheWorkingDirectory) {
  ASSERT_EQ(chdir(scratch_.path().c_str()), 0);
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  const std::string here = std::string(cwd) + "/";
  EXPECT_EQ(AbsolutePath("src/Demo.pb"), here + "src/Demo.pb");
  EXPECT_EQ(AbsolutePath("/abs/Demo.pb"), "/abs/Demo.pb");
  EXPECT_EQ(AbsolutePath(""), "");  // nothing given stays nothing
  EXPECT_EQ(AbsoluteFromWorkingDir("src/"), here + "src/");
  EXPECT_EQ(AbsoluteFromWorkingDir("/abs/"), "/abs/");
  EXPECT_EQ(AbsoluteFromWorkingDir(""), here);  // the working directory itself
  // At the root the path gets one "/", not two.
  ASSERT_EQ(chdir("/"), 0);
  EXPECT_EQ(AbsolutePath("etc/x"), "/etc/x");
  EXPECT_EQ(AbsoluteFromWorkingDir(""), "/");
}

TEST_F(AbsolutePathTest, WithoutAWorkingDirectoryARelativePathHasNoAbsoluteForm) {
  const std::string gone = scratch_.path() + "gone";
  ASSERT_EQ(mkdir(gone.c_str(), 0700), 0);
  ASSERT_EQ(chdir(gone.c_str()), 0);
  ASSERT_EQ(rmdir(gone.c_str()), 0);
  EXPECT_EQ(AbsoluteFromWorkingDir("src/Demo.pb"), std::nullopt);
  EXPECT_EQ(AbsolutePath("src/Demo.pb"), "src/Demo.pb");  // kept as the user gave it
  EXPECT_EQ(AbsoluteFromWorkingDir("/abs/Demo.pb"), "/abs/Demo.pb");
}

}  // namespace
