#include "core/kept_install.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core/build_cancel.h"
#include "core/build_preparation.h"
#include "core/build_record.h"
#include "core/result_codes.h"
#include "core/build.h"
#include "core/step_driver.h"
#include "testing/files.h"
#include "core/work_dirs.h"

namespace {

// The installed file of the fake builds below and what their steps do.
std::string gInstalled;
int32_t gGuardResult;
std::string gSeenDuringBuild;

int32_t Guard(Build& build) {
  gGuardResult = GuardInstalledFile(build, gInstalled);
  return gGuardResult;
}
// The library maker got as far as a cut file, then failed.
int32_t FailAfterAPartialInstall(Build& build) {
  gSeenDuringBuild = qtest::ReadFile(gInstalled);
  std::ofstream(gInstalled, std::ios::binary) << "new li";
  return kResultLibraryNotInstalled;
}
int32_t Install(Build& build) {
  gSeenDuringBuild = qtest::ReadFile(gInstalled);
  std::ofstream(gInstalled, std::ios::binary) << "new library";
  if (!NewInstallArrived(build, gInstalled)) return kResultLibraryNotInstalled;
  KeepNewInstall(build);
  return 0;
}
int32_t NothingInstalled(Build& build) {
  gSeenDuringBuild = qtest::ReadFile(gInstalled);
  return NewInstallArrived(build, gInstalled) ? kResultUserlibBuilt : kResultLibraryNotInstalled;
}
int32_t Cancelled(Build& build) {
  std::ofstream(gInstalled, std::ios::binary) << "new";
  RequestBuildCancel();
  return 0;
}
// Something the old file cannot be put back over: a folder that is not empty.
int32_t BlockTheInstalledPath(Build& build) {
  std::filesystem::remove(gInstalled);
  std::filesystem::create_directories(gInstalled + "/in_the_way");
  return kResultLibraryNotInstalled;
}

int32_t RunTwoSteps(Build& build, StepFunction second) {
  StepSequences sequences;
  sequences.userlib = {{"Quillon_Userlib_Step0()", Guard}, {"Quillon_Userlib_Step5()", second}};
  build.settings.kind = BuildKind::kUserLibrary;
  ResetBuildCancel();  // as a front end does when it starts a build
  RunBuildSteps(build, sequences);
  return build.result;
}

class KeptInstallTest : public ::testing::Test {
 protected:
  Build build;
  KeptInstallTest() {
    std::filesystem::create_directories(dir_.path() + "userlibraries");
    gInstalled = dir_.path() + "userlibraries/mathtools";
    build.settings.project_dir = dir_.path() + "proj/";
    kept_ = KeptCopyPath(build.settings.project_dir);
    record_ = BuildRecordPath(build.settings.project_dir);
  }
  ~KeptInstallTest() override { ResetBuildCancel(); }

  // What a build killed in the middle of its last step leaves: its record
  // and copy (with "new library" recorded as completely installed when
  // `completely`), and at the installed path `installed`.
  void KilledBuild(const char* before, const char* installed, bool completely) {
    if (before != nullptr)
      dir_.Write("userlibraries/mathtools", before);
    else
      std::filesystem::remove(gInstalled);
    std::filesystem::create_directories(build.settings.project_dir);
    Sentence problem;
    ASSERT_EQ(KeepInstalledCopy(build, gInstalled, build.settings.project_dir, "mark", &problem), 0)
        << InEnglish(problem);
    if (completely) {
      dir_.Write("userlibraries/mathtools", "new library");
      KeepNewInstall(build);
    }
    dir_.Write("userlibraries/mathtools", installed);
  }

  qtest::ScratchDir dir_;
  std::string kept_;
  std::string record_;
};

TEST_F(KeptInstallTest, TheOldFileStaysInPlaceAndIsPutBackWhenNothingNewIsCompletelyInstalled) {
  struct Case {
    const char* what;
    StepFunction second;
    int32_t result;
  };
  const Case cases[] = {
      {"a failed install that cut the file", FailAfterAPartialInstall, kResultLibraryNotInstalled},
      {"a library maker that installed nothing", NothingInstalled, kResultLibraryNotInstalled},
      {"a cancelled build", Cancelled, kResultInterrupted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.Write("userlibraries/mathtools", "old library");
    gSeenDuringBuild.clear();
    EXPECT_EQ(RunTwoSteps(build, c.second), c.result);
    EXPECT_EQ(gGuardResult, 0);
    if (c.second != Cancelled) {
      EXPECT_EQ(gSeenDuringBuild, "old library");
    }
    EXPECT_EQ(qtest::ReadFile(gInstalled), "old library");
    // Nothing is kept in the installation, and nothing of the build is left.
    EXPECT_EQ(std::filesystem::directory_iterator(dir_.path() + "userlibraries")->path(), gInstalled);
    EXPECT_FALSE(std::filesystem::exists(kept_));
    EXPECT_FALSE(std::filesystem::exists(record_));
  }
}

TEST_F(KeptInstallTest, TheNewFileReplacesTheOldOneAndTheCopyGoes) {
  dir_.Write("userlibraries/mathtools", "old library");
  EXPECT_EQ(RunTwoSteps(build, Install), kResultUserlibBuilt);
  EXPECT_EQ(gSeenDuringBuild, "old library");
  EXPECT_EQ(qtest::ReadFile(gInstalled), "new library");
  EXPECT_FALSE(std::filesystem::exists(kept_));
  EXPECT_FALSE(std::filesystem::exists(record_));
}

TEST_F(KeptInstallTest, WithNothingInstalledBeforeAFailedBuildLeavesNothingThere) {
  EXPECT_EQ(RunTwoSteps(build, FailAfterAPartialInstall), kResultLibraryNotInstalled);
  EXPECT_FALSE(std::filesystem::exists(gInstalled));
  // An empty file is no library: it is neither kept nor removed.
  dir_.Write("userlibraries/mathtools", "");
  EXPECT_EQ(RunTwoSteps(build, NothingInstalled), kResultLibraryNotInstalled);
  EXPECT_EQ(FileSize(gInstalled), 0);
  EXPECT_EQ(RunTwoSteps(build, Install), kResultUserlibBuilt);
  EXPECT_EQ(qtest::ReadFile(gInstalled), "new library");
}

TEST_F(KeptInstallTest, WhatAKilledBuildLeftIsSettledByTheNextBuildFromItsRecord) {
  struct Case {
    const char* what;
    const char* before;     // installed when the killed build began (null: nothing)
    const char* installed;  // at the installed path after the kill
    bool completely;        // the killed build had recorded the new file as complete
    const char* after;      // at the installed path once the next build has settled it (null: nothing)
  };
  const Case cases[] = {
      {"killed during the library maker's write", "old library", "new li", false, "old library"},
      {"killed after a complete install", "old library", "new library", true, "new library"},
      {"a complete file cut afterwards", "old library", "new li", true, "old library"},
      {"killed before anything changed", "old library", "old library", false, "old library"},
      {"a first install cut by the kill", nullptr, "new li", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KilledBuild(c.before, c.installed, c.completely);
    ASSERT_TRUE(std::filesystem::exists(record_));
    // The next build, one that installs nothing, first settles the killed one.
    gSeenDuringBuild = "(not run)";
    RunTwoSteps(build, NothingInstalled);
    EXPECT_EQ(gGuardResult, 0) << build.error_detail;
    if (c.after != nullptr) {
      EXPECT_EQ(gSeenDuringBuild, c.after);
      EXPECT_EQ(qtest::ReadFile(gInstalled), c.after);
    } else {
      EXPECT_FALSE(std::filesystem::exists(gInstalled));
    }
    EXPECT_FALSE(std::filesystem::exists(record_));
    EXPECT_FALSE(std::filesystem::exists(kept_));
  }
}

TEST_F(KeptInstallTest, ACopyThatIsNotTheRecordedOneIsNeverPutBack) {
  KilledBuild("old library", "new li", false);
  std::ofstream(kept_, std::ios::binary) << "someone else's library";
  EXPECT_EQ(RunTwoSteps(build, NothingInstalled), kResultOldInstallNotRestored);
  EXPECT_NE(build.error_detail.find(kept_), std::string::npos) << build.error_detail;
  EXPECT_EQ(qtest::ReadFile(gInstalled), "new li");
}

TEST_F(KeptInstallTest, AnOldFileThatCannotGoBackIsKeptAndReportedAndTheNextBuildPutsItBack) {
  dir_.Write("userlibraries/mathtools", "old library");
  EXPECT_EQ(RunTwoSteps(build, BlockTheInstalledPath), kResultOldInstallNotRestored);
  EXPECT_EQ(qtest::ReadFile(kept_), "old library");
  EXPECT_NE(build.error_detail.find(kept_), std::string::npos) << build.error_detail;
  EXPECT_NE(build.error_detail.find(gInstalled), std::string::npos) << build.error_detail;
  // Once the way is clear, the next build puts it back first.
  std::filesystem::remove_all(gInstalled);
  gSeenDuringBuild.clear();
  EXPECT_EQ(RunTwoSteps(build, NothingInstalled), kResultLibraryNotInstalled);
  EXPECT_EQ(gSeenDuringBuild, "old library");
  EXPECT_EQ(qtest::ReadFile(gInstalled), "old library");
}

TEST_F(KeptInstallTest, AnAsideFolderInTheInstallationIsNeitherFollowedNorUsedNorDeleted) {
  // What an older build or another user left beside the installed libraries.
  std::filesystem::create_directories(dir_.path() + "elsewhere");
  dir_.Write("elsewhere/mathtools", "a file of the user's");
  const std::string aside = dir_.path() + "userlibraries/.quillon-previous";
  for (bool link : {true, false}) {
    SCOPED_TRACE(link ? "a link" : "a folder");
    std::filesystem::remove_all(aside);
    if (link) {
      ASSERT_EQ(symlink((dir_.path() + "elsewhere").c_str(), aside.c_str()), 0);
    } else {
      std::filesystem::create_directories(aside);
      dir_.Write("userlibraries/.quillon-previous/mathtools", "planted library");
      chmod(aside.c_str(), 0777);
    }
    for (StepFunction second : {FailAfterAPartialInstall, Install}) {
      dir_.Write("userlibraries/mathtools", "old library");
      RunTwoSteps(build, second);
      EXPECT_EQ(gGuardResult, 0);
      EXPECT_EQ(qtest::ReadFile(gInstalled), second == Install ? "new library" : "old library");
    }
    EXPECT_EQ(qtest::ReadFile(dir_.path() + "elsewhere/mathtools"), "a file of the user's");
    if (!link) {
      EXPECT_EQ(qtest::ReadFile(aside + "/mathtools"), "planted library");
    }
    EXPECT_TRUE(link ? std::filesystem::is_symlink(aside) : std::filesystem::is_directory(aside));
  }
}

TEST_F(KeptInstallTest, TheRecordSurvivesAnyPathAndRefusesWhatIsNotARecord) {
  std::filesystem::create_directories(build.settings.project_dir);
  BuildRecord record;
  record.tool_mark = "42-abc";
  record.installed = dir_.path() + "odd %41 name\nwith a line end";
  record.previous = FileDigest{11, 0x0123456789abcdefull};
  ASSERT_TRUE(WriteBuildRecord(record_, record));
  BuildRecord read;
  ASSERT_TRUE(ReadBuildRecord(record_, &read));
  EXPECT_EQ(read.tool_mark, record.tool_mark);
  EXPECT_EQ(read.installed, record.installed);
  EXPECT_EQ(read.previous, record.previous);
  EXPECT_EQ(read.complete.size, -1);
  for (const char* bytes : {"", "Quillon build record 1\ntools x\n", "not a record\n"}) {
    std::ofstream(record_, std::ios::binary) << bytes;
    EXPECT_FALSE(ReadBuildRecord(record_, &read)) << bytes;
  }
  std::filesystem::remove(record_);
  ASSERT_EQ(mkfifo(record_.c_str(), 0600), 0);
  EXPECT_FALSE(ReadBuildRecord(record_, &read));  // and does not hang
}

}  // namespace
