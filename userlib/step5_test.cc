#include "userlib/step5.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/build_log.h"
#include "core/compiler.h"
#include "core/kept_install.h"
#include "core/build.h"
#include "userlib/step_test_support.h"
#include "core/result_codes.h"
#include "testing/files.h"

namespace {

using qtest::Exists;
using qtest::ReadFile;
using step_test::Logged;
using step_test::LoggedFrom;
using step_test::TestdataPath;

class Step5Test : public ::testing::Test {
 protected:
  Build build;
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    step_test::StartProject(build, dir_.path() + "proj/", "MyLib");
    step_test::OpenLogAndScript(build);
    build.settings.tools.purebasic_dir = dir_.path() + "purebasic/";
    std::filesystem::create_directories(UserLibraryDirectory(build));
    build.settings.tools.library_maker = TestdataPath("libmaker_lower.sh");
    build.settings.tools.compiler = TestdataPath("standby_ready.sh");
    standby_log_ = dir_.path() + "standby.log";
    setenv("QUILLON_TEST_STANDBY_LOG", standby_log_.c_str(), 1);
    qtest::WriteFile(build.settings.descriptor_file, "descriptor");
  }
  // The standby compilers are not waited for; their records come in later.
  std::string StandbyRecord(size_t lines) {
    std::string record;
    for (int i = 0; i < 200; ++i) {
      record = ReadFile(standby_log_);
      if (static_cast<size_t>(std::count(record.begin(), record.end(), '\n')) >= lines) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return record;
  }

  qtest::ScratchDir dir_;
  std::string standby_log_;
};

TEST_F(Step5Test, InstallsUnderTheLowerCaseNameAndRestartsStandbyTwice) {
  EXPECT_EQ(Quillon_Userlib_Step5(build), kResultStepDone);

  EXPECT_EQ(ReadFile(UserLibraryDirectory(build) + "mylib"), "library");
  // Run in the project folder with the descriptor and target folder.
  EXPECT_EQ(ReadFile(build.settings.project_dir + "libmaker_args.txt"),
            "/To\n" + UserLibraryDirectory(build) + "\n/NOUNICODEWARNING\n" + build.settings.descriptor_file +
                "\n");
  EXPECT_EQ(StandbyRecord(2), "-sb END\n-sb END\n");
  EXPECT_EQ(build.standby_compiler, nullptr);
  EXPECT_TRUE(Logged(build, "  \"" + build.settings.tools.library_maker + "\" /To \"" +
                                UserLibraryDirectory(build) + "\" /NOUNICODEWARNING \"" +
                                build.settings.descriptor_file + "\""));
  EXPECT_EQ(step_test::ScriptSoFar(build),
            ShellQuote(build.settings.tools.library_maker) + " " + ShellQuote("/To") + " " +
                ShellQuote(UserLibraryDirectory(build)) + " " + ShellQuote("/NOUNICODEWARNING") + " " +
                ShellQuote(build.settings.descriptor_file) + "\n");
}

TEST_F(Step5Test, OnlyAnotherFileAtTheInstalledPathIsTheNewLibrary) {
  const std::string installed = UserLibraryDirectory(build) + "mylib";
  struct Case {
    const char* libmaker;
    int32_t code;
    const char* left;
  };
  const Case cases[] = {
      {"libmaker_lower.sh", 0, "library"},
      // The old library is still in place: not taken for the new one.
      {"libmaker_keepcase.sh", 26, "old library"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.libmaker);
    qtest::WriteFile(installed, "old library");
    Sentence problem;
    ASSERT_EQ(KeepInstalledCopy(build, installed, build.settings.project_dir, "", &problem), 0)
        << InEnglish(problem);
    build.settings.tools.library_maker = TestdataPath(c.libmaker);
    EXPECT_EQ(Quillon_Userlib_Step5(build), c.code);
    EXPECT_EQ(ReadFile(installed), c.left);
    ASSERT_EQ(RestorePreviousInstall(build, nullptr), 0);
    EXPECT_EQ(ReadFile(installed), c.left) << "a complete new library is not replaced";
  }
}

TEST_F(Step5Test, DontBuildLibStartsAndLogsNothing) {
  build.settings.run_library_maker = false;
  build.settings.tools.compiler = dir_.path() + "no-compiler";
  const size_t logged_before = build.log.lines().size();

  EXPECT_EQ(Quillon_Userlib_Step5(build), kResultStepDone);

  EXPECT_EQ(build.log.lines().size(), logged_before);
  EXPECT_FALSE(Exists(build.settings.project_dir + "libmaker_args.txt"));
  EXPECT_FALSE(Exists(UserLibraryDirectory(build) + "mylib"));
  EXPECT_EQ(step_test::ScriptSoFar(build), "");
}

TEST_F(Step5Test, LibraryMakerThatCannotStartIsReportedAsNotStarted) {
  build.settings.tools.library_maker = dir_.path() + "no-libmaker";
  EXPECT_EQ(Quillon_Userlib_Step5(build), kResultLibMakerNotStarted);
}

TEST_F(Step5Test, ALibraryMakerTheSystemRefusesToStartIsNamedWithTheLimit) {
  // The checks before the start still get their descriptors, the pipes to
  // the library maker do not.
  const std::string said = build.settings.tools.library_maker + " could not start: too many open files";
  const std::vector<int> results = step_test::ResultsWithFewDescriptorsLeft(
      build, [&] { return Quillon_Userlib_Step5(build); },
      [&](const std::string& detail) { return detail.rfind(said, 0) == 0; });
  EXPECT_EQ(results.back(), kResultToolRefusedBySystem) << ::testing::PrintToString(results);
  // Never the "not started" of a bad path, nor a 49 with another detail.
  EXPECT_EQ(std::count(results.begin(), results.end(), 25), 0) << ::testing::PrintToString(results);
  EXPECT_EQ(std::count(results.begin(), results.end(), 100), 0) << ::testing::PrintToString(results);
}

TEST_F(Step5Test, LibraryUnderAnotherCaseCountsAsNotInstalled) {
  build.settings.tools.library_maker = TestdataPath("libmaker_keepcase.sh");

  EXPECT_EQ(Quillon_Userlib_Step5(build), kResultLibraryNotInstalled);

  EXPECT_TRUE(Exists(UserLibraryDirectory(build) + "MyLib"));
  EXPECT_FALSE(Exists(UserLibraryDirectory(build) + "mylib"));
  EXPECT_FALSE(Exists(standby_log_));
}

TEST_F(Step5Test, EmptyInstalledLibraryCountsAsNotInstalled) {
  build.settings.tools.library_maker = "/bin/true";
  qtest::WriteFile(UserLibraryDirectory(build) + "mylib", "");
  EXPECT_EQ(Quillon_Userlib_Step5(build), kResultLibraryNotInstalled);
}

TEST_F(Step5Test, OtherOutputNameRenamesTheLibrary) {
  build.settings.output_file = "MyLibRenamed";

  EXPECT_EQ(Quillon_Userlib_Step5(build), kResultStepDone);

  EXPECT_FALSE(Exists(UserLibraryDirectory(build) + "mylib"));
  EXPECT_EQ(ReadFile(UserLibraryDirectory(build) + "MyLibRenamed"), "library");
  EXPECT_TRUE(Logged(build, "  Rename the userlib DONE : OLD >\"MyLib\" ; NEW >\"MyLibRenamed\""));
}

TEST_F(Step5Test, FailedRenameIsReportedAsLibraryNotRenamed) {
  struct Case {
    std::string output;
  } cases[] = {{"Occupied"}, {"../escaped"}};
  // A folder with content under the new name makes the rename itself fail.
  std::filesystem::create_directories(UserLibraryDirectory(build) + "Occupied/inside");
  for (const Case& c : cases) {
    std::filesystem::remove(UserLibraryDirectory(build) + "mylib");
    build.settings.output_file = c.output;
    EXPECT_EQ(Quillon_Userlib_Step5(build), kResultLibraryNotRenamed) << c.output;
    EXPECT_TRUE(Logged(build, "  Rename the userlib NOT DONE : OLD >\"MyLib\" ; NEW >\"" + c.output + "\""))
        << c.output;
    EXPECT_TRUE(Exists(UserLibraryDirectory(build) + "mylib")) << c.output;
  }
  EXPECT_FALSE(Exists(dir_.path() + "purebasic/purelibraries/escaped"));
}

TEST_F(Step5Test, StandbyThatEndsWithoutReadyIsReportedAsNotRestarted) {
  build.settings.tools.compiler = TestdataPath("standby_no_ready.sh");
  EXPECT_EQ(Quillon_Userlib_Step5(build), kResultStandbyNotRestarted);
  EXPECT_EQ(build.standby_compiler, nullptr);
}

TEST_F(Step5Test, StandbyThatCannotStartIsReportedAsNotRestarted) {
  build.settings.tools.compiler = dir_.path() + "no-compiler";
  EXPECT_EQ(Quillon_Userlib_Step5(build), kResultStandbyNotRestarted);
}

TEST_F(Step5Test, StandbyThatNeverAnswersIsReportedAsNotRestartedOnceTheWaitIsOver) {
  // A compiler that stays silent: only the bounded wait ends the step.
  qtest::WriteFile(dir_.path() + "silent.sh", "#!/bin/sh\nexec sleep 600\n");
  std::filesystem::permissions(dir_.path() + "silent.sh", std::filesystem::perms::owner_all);
  build.settings.tools.compiler = dir_.path() + "silent.sh";
  SetCompilerStandbyTimeoutForTesting(300);
  EXPECT_EQ(Quillon_Userlib_Step5(build), kResultStandbyNotRestarted);
  SetCompilerStandbyTimeoutForTesting(30000);
}

}  // namespace
