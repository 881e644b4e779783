#include "core/previous_install.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/build_cancel.h"
#include "core/result_codes.h"
#include "core/settings.h"
#include "core/step_driver.h"
#include "core/temp_dir_test_support.h"
#include "core/work_dirs.h"

namespace {

// The installed file of the fake builds below and what their steps do.
std::string gInstalled;
int32_t gAsideResult;

int32_t PutAside() {
  gAsideResult = SetPreviousInstallAside(gInstalled, &gBuildErrorDetail);
  return gAsideResult;
}
// The library maker got as far as an empty file, then failed.
int32_t FailAfterAPartialInstall() {
  std::ofstream(gInstalled, std::ios::binary) << "";
  return kResultLibraryNotInstalled;
}
int32_t Install() {
  std::ofstream(gInstalled, std::ios::binary) << "new library";
  KeepNewInstall();
  return 0;
}
int32_t NothingInstalled() { return 0; }
int32_t Cancelled() {
  RequestBuildCancel();
  return 0;
}
// Something the old file cannot be moved over: a folder that is not empty.
int32_t BlockTheInstalledPath() {
  std::filesystem::create_directories(gInstalled + "/in_the_way");
  return kResultLibraryNotInstalled;
}

int32_t Build(StepFunction second) {
  StepSequences sequences;
  sequences.userlib = {{"Quillon_Userlib_Step0()", PutAside}, {"Quillon_Userlib_Step5()", second}};
  gSettings.kind = BuildKind::kUserLibrary;
  ResetBuildCancel();  // as a front end does when it starts a build
  RunBuildSteps(sequences);
  return gBuildResult;
}

class PreviousInstallTest : public ::testing::Test {
 protected:
  PreviousInstallTest() {
    ResetAllSettingsForTesting();
    std::filesystem::create_directories(dir_.path() + "userlibraries");
    gInstalled = dir_.path() + "userlibraries/mathtools";
    aside_ = PreviousInstallAsidePath(gInstalled);
  }
  ~PreviousInstallTest() override {
    ResetBuildCancel();
    ResetAllSettingsForTesting();
  }

  TempDir dir_;
  std::string aside_;
};

TEST_F(PreviousInstallTest, TheOldFileIsAsideDuringTheBuildAndBackWhenNothingNewIsInstalled) {
  struct Case {
    const char* what;
    StepFunction second;
    int32_t result;
  };
  const Case cases[] = {
      {"a failed install", FailAfterAPartialInstall, kResultLibraryNotInstalled},
      {"a build told not to install", NothingInstalled, kResultUserlibBuilt},
      {"a cancelled build", Cancelled, kResultInterrupted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.Write("userlibraries/mathtools", "old library");
    EXPECT_EQ(Build(c.second), c.result);
    EXPECT_EQ(gAsideResult, 0);
    EXPECT_EQ(ReadWholeFile(gInstalled), "old library");
    EXPECT_FALSE(std::filesystem::exists(dir_.path() + "userlibraries/.quillon-previous"));
  }
  EXPECT_EQ(aside_, dir_.path() + "userlibraries/.quillon-previous/mathtools");
}

TEST_F(PreviousInstallTest, TheCompilerDoesNotSeeTheOldFileWhileTheBuildRuns) {
  dir_.Write("userlibraries/mathtools", "old library");
  ASSERT_EQ(SetPreviousInstallAside(gInstalled, nullptr), 0);
  EXPECT_EQ(FileSize(gInstalled), -1);
  EXPECT_EQ(ReadWholeFile(aside_), "old library");
  // Only folders beside the installed libraries: a reader of the folder's
  // files finds none.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path() + "userlibraries")) {
    EXPECT_TRUE(entry.is_directory()) << entry.path();
  }
  EXPECT_EQ(RestorePreviousInstall(nullptr), 0);
  EXPECT_EQ(ReadWholeFile(gInstalled), "old library");
}

TEST_F(PreviousInstallTest, TheOldFileGoesOnlyOnceTheNewOneIsInstalled) {
  dir_.Write("userlibraries/mathtools", "old library");
  EXPECT_EQ(Build(Install), kResultUserlibBuilt);
  EXPECT_EQ(ReadWholeFile(gInstalled), "new library");
  EXPECT_FALSE(std::filesystem::exists(dir_.path() + "userlibraries/.quillon-previous"));
}

TEST_F(PreviousInstallTest, AMissingOrEmptyFileIsLeftWhereItIs) {
  EXPECT_EQ(Build(FailAfterAPartialInstall), kResultLibraryNotInstalled);
  EXPECT_EQ(FileSize(gInstalled), 0);  // what the failed build left
  EXPECT_EQ(Build(NothingInstalled), kResultUserlibBuilt);
  EXPECT_EQ(FileSize(gInstalled), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() + "userlibraries/.quillon-previous"));
}

TEST_F(PreviousInstallTest, WhatAKilledBuildLeftAsideIsSettledByTheNextBuild) {
  // Killed before anything new was installed: the old file is put back
  // (and then aside again for this build).
  dir_.Write("userlibraries/mathtools", "old library");
  ASSERT_EQ(SetPreviousInstallAside(gInstalled, nullptr), 0);
  EXPECT_EQ(Build(FailAfterAPartialInstall), kResultLibraryNotInstalled);
  EXPECT_EQ(ReadWholeFile(gInstalled), "old library");

  // Killed after the new file was installed: the old one is dropped.
  ASSERT_EQ(SetPreviousInstallAside(gInstalled, nullptr), 0);
  dir_.Write("userlibraries/mathtools", "new library");
  EXPECT_EQ(Build(NothingInstalled), kResultUserlibBuilt);
  EXPECT_EQ(ReadWholeFile(gInstalled), "new library");
  EXPECT_FALSE(std::filesystem::exists(aside_));
}

TEST_F(PreviousInstallTest, AnOldFileThatCannotGoBackIsKeptAsideAndReported) {
  dir_.Write("userlibraries/mathtools", "old library");
  EXPECT_EQ(Build(BlockTheInstalledPath), kResultOldInstallNotRestored);
  EXPECT_EQ(ReadWholeFile(aside_), "old library");
  EXPECT_NE(gBuildErrorDetail.find(aside_), std::string::npos) << gBuildErrorDetail;
  // Once the way is clear, the next build puts it back first.
  std::filesystem::remove_all(gInstalled);
  EXPECT_EQ(Build(NothingInstalled), kResultUserlibBuilt);
  EXPECT_EQ(ReadWholeFile(gInstalled), "old library");
}

TEST_F(PreviousInstallTest, AnAsideFolderThatIsALinkIsNotUsed) {
  dir_.Write("userlibraries/mathtools", "old library");
  std::filesystem::create_directories(dir_.path() + "elsewhere");
  ASSERT_EQ(symlink((dir_.path() + "elsewhere").c_str(), (dir_.path() + "userlibraries/.quillon-previous").c_str()),
            0);
  EXPECT_EQ(Build(NothingInstalled), kResultOldInstallNotRemoved);
  EXPECT_NE(gBuildErrorDetail.find(gInstalled), std::string::npos) << gBuildErrorDetail;
  EXPECT_EQ(ReadWholeFile(gInstalled), "old library");
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path() + "elsewhere"));
}

}  // namespace
