#include "core/result_message.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/build_log.h"
#include "core/main_code_notice.h"
#include "core/result_codes.h"
#include "core/build.h"
#include "testing/files.h"
#include "core/text_ids.h"

namespace {

// Text n of a table where every text names its number.
std::string NumberedText(int index) {
  if (index == kTextBuiltNotInstalled) return "left in %1, not installed";
  if (index == kTextProjectRootTaken) return "cannot use %1, use %2";
  return "text " + std::to_string(index);
}

class ResultMessageTest : public ::testing::Test {
 protected:
  Build build;
  void SetUp() override {
    build.settings.project_dir = dir_.path() + "proj/";
    DeriveWorkPaths(build.settings);
  }
  qtest::ScratchDir dir_;
};

TEST_F(ResultMessageTest, HeadlineIsTheResultsTextOrWhereALibraryThatWasNotInstalledIs) {
  constexpr BuildKind kUserlib = BuildKind::kUserLibrary, kResident = BuildKind::kResident;
  const struct {
    BuildKind kind;
    bool run_library_maker, keep_work_folders;
    int32_t result;
    std::string headline;
  } cases[] = {
      {kUserlib, true, true, kResultUserlibBuilt, "text 133"},
      {kUserlib, false, true, kResultUserlibBuilt, "left in " + dir_.path() + "proj/LIB/, not installed"},
      // The work folders removed, LIB/ stays with the archive and descriptor.
      {kUserlib, false, false, kResultUserlibBuilt, "left in " + dir_.path() + "proj/LIB/, not installed"},
      {kUserlib, false, true, kResultCompilerFailed, "text 115"},  // a failure says what failed
      {kResident, false, true, kResultResidentBuilt, "text 100"},  // the box of the last user library
  };
  for (const auto& c : cases) {
    build.settings.kind = c.kind;
    build.settings.run_library_maker = c.run_library_maker;
    build.settings.keep_work_folders = c.keep_work_folders;
    build.result = c.result;
    EXPECT_EQ(ResultHeadline(build, NumberedText), c.headline);
    EXPECT_EQ(BuildResultMessage(build, NumberedText), c.headline);
  }
}

// A built library's message names what PureBasic calls at a program's start
// and end; a failed build's and a resident's do not.
TEST_F(ResultMessageTest, ABuiltLibrarysMessageNamesItsInitAndEndFunctions) {
  const TextLookup text = [](int index) {
    if (index == kTextInitFunctions) return std::string("Init: %1");
    if (index == kTextEndFunctions) return std::string("End: %1");
    return "text " + std::to_string(index);
  };
  build.settings.kind = BuildKind::kUserLibrary;
  build.result = kResultUserlibBuilt;
  build.entry_functions = {{"Tools_Init"}, {}};
  EXPECT_EQ(BuildResultMessage(build, text), "text 133\nInit: Tools_Init");
  build.entry_functions = {{"A_Init", "B_Init"}, {"Tools_End"}};
  EXPECT_EQ(BuildResultMessage(build, text), "text 133\nInit: A_Init, B_Init\nEnd: Tools_End");
  build.result = kResultCompilerFailed;
  EXPECT_EQ(BuildResultMessage(build, text), "text 115");
  build.settings.kind = BuildKind::kResident;
  build.result = kResultResidentBuilt;
  EXPECT_EQ(BuildResultMessage(build, text), "text 100");
}

TEST_F(ResultMessageTest, DetailIsTheStepsOrWhatStandsWhereAFolderShouldBe) {
  build.result = kResultCompilerFailed;
  build.error_detail = "Line 2: error\r";
  EXPECT_EQ(BuildResultMessage(build, NumberedText), "text 115\ntext 54:\nLine 2: error\r");
  // French sets a no-break space before the colon.
  const auto french = [](int index) {
    return index == kTextLabelColon ? std::string("\xA0:") : NumberedText(index);
  };
  EXPECT_EQ(BuildResultMessage(build, french), "text 115\ntext 54\xA0:\nLine 2: error\r");
  // The same converted to UTF-8 for a terminal.
  const auto french_utf8 = [](int index) {
    return index == kTextLabelColon ? std::string("\xC2\xA0:") : NumberedText(index);
  };
  EXPECT_EQ(BuildResultMessage(build, french_utf8), "text 115\ntext 54\xC2\xA0:\nLine 2: error\r");

  // No step said why OBJ/ could not be made: a file of that name is in the way.
  std::filesystem::create_directories(build.settings.project_dir);
  dir_.Write("proj/OBJ", "x");
  build.error_detail.clear();
  build.result = kResultObjDirNotCreated;
  EXPECT_EQ(ResultDetail(build), build.settings.project_dir +
                                     "OBJ is a file, not a folder: move or rename it, or choose "
                                     "another project directory.");
  build.result = kResultLibDirNotCreated;  // LIB/ itself is not in the way
  EXPECT_EQ(ResultDetail(build), "");
  build.error_detail = "what the step said";
  build.result = kResultObjDirNotCreated;
  EXPECT_EQ(ResultDetail(build), "what the step said");
}

TEST_F(ResultMessageTest, AFailuresLastLineNamesTheLogFileTheBuildWrote) {
  build.settings.write_log = true;
  build.settings.log_file = dir_.path() + "build.log";
  build.log.Open();
  build.log.Line("a line", kLogTargetLog, 0);
  build.log.Close();
  build.result = kResultCompilerFailed;
  build.error_detail = "Line 2: error\r";
  EXPECT_EQ(BuildResultMessage(build, NumberedText),
            "text 115\ntext 54:\nLine 2: error\rtext 185: " + build.settings.log_file);
  build.error_detail.clear();
  EXPECT_EQ(BuildResultMessage(build, NumberedText), "text 115\ntext 185: " + build.settings.log_file);
  // A complete build's message does not send anyone to the log.
  build.result = kResultUserlibBuilt;
  EXPECT_EQ(BuildResultMessage(build, NumberedText), "text 133");
  // The next build knows nothing of it until it writes its own.
  Build next(build.settings);
  next.result = kResultCompilerFailed;
  EXPECT_EQ(BuildResultMessage(next, NumberedText), "text 115");
}

TEST_F(ResultMessageTest, AProjectFolderInATmpRootOfAnotherUsersNamesOneInTheHomeFolder) {
  // The user's folder in /tmp as another user left it: open to all. Its
  // name holds the login name, which may hold a "%2" of its own.
  const std::string tmp_root = dir_.path() + "Quillon-me%2/";
  const std::string home_root = dir_.path() + "home/.cache/quillon/";
  ASSERT_EQ(mkdir(tmp_root.c_str(), 0777), 0);
  ASSERT_EQ(chmod(tmp_root.c_str(), 0777), 0);
  EXPECT_EQ(ProjectRootHint(NumberedText, tmp_root + "Tool/", tmp_root, home_root),
            "cannot use " + tmp_root + ", use " + home_root + "Tool/");
  // Nothing to say for a folder elsewhere, a usable root, or no home folder.
  EXPECT_EQ(ProjectRootHint(NumberedText, dir_.path() + "Tool/", tmp_root, home_root), "");
  EXPECT_EQ(ProjectRootHint(NumberedText, tmp_root + "Tool/", tmp_root, ""), "");
  ASSERT_EQ(chmod(tmp_root.c_str(), 0700), 0);
  EXPECT_EQ(ProjectRootHint(NumberedText, tmp_root + "Tool/", tmp_root, home_root), "");
}

}  // namespace

namespace {

// A library built from a source whose main program sets globals: the message
// of the successful build warns, naming them and the init procedure to use;
// a failed build says what failed and nothing more.
TEST_F(ResultMessageTest, ASuccessWarnsOfMainProgramCodeThatTheLibraryNeverRuns) {
  auto text = [](int index) -> std::string {
    if (index == kTextMainCodeGlobals) return "globals %1 start empty; use %2";
    if (index == kTextMainCodeIgnored) return "code from line %1 never runs; use %2";
    return NumberedText(index);
  };
  build.settings.kind = BuildKind::kUserLibrary;
  build.settings.run_library_maker = true;
  build.settings.keep_work_folders = true;
  build.main_code_notice = {{"Version$", "Table()"}, 3, "Kit_Init"};
  build.result = kResultUserlibBuilt;
  EXPECT_EQ(BuildResultMessage(build, text), "text 133\nglobals Version$, Table() start empty; use Kit_Init");
  build.main_code_notice.globals.clear();
  EXPECT_EQ(BuildResultMessage(build, text), "text 133\ncode from line 3 never runs; use Kit_Init");
  build.result = kResultCompilerFailed;
  EXPECT_EQ(BuildResultMessage(build, text), "text 115");
  build.main_code_notice = MainCodeNotice();
  build.result = kResultUserlibBuilt;
  EXPECT_EQ(BuildResultMessage(build, text), "text 133");
}

}  // namespace
