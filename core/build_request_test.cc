/*
 * Checks how a build request ends up in the global settings and how a source name becomes a
 * project directory. The fixture resets the settings around each of its tests, because
 * ApplyBuildRequest writes globals that would otherwise carry over. Some tests apply two requests
 * in a row, since a field that is left alone shows only against an earlier value.
 */
#include "core/build_request.h"

#include <gtest/gtest.h>

#include "core/settings.h"

namespace {

// The boxes are cleared and the help file is empty, so a test sets only the fields it is about.
BuildRequest UserlibRequest() {
  BuildRequest r;
  r.kind = 0;
  r.source = "/home/u/Math Tools.pb";
  r.lib_name = "Math Tools";
  r.dir_project = "/tmp/Quillon/Math Tools/";
  r.purebasic_path = "/opt/pb/";
  r.compiler_path = "/opt/pb/compilers/pbcompiler";
  r.fasm_path = "/opt/pb/compilers/fasm";
  r.ar_path = "/usr/bin/ar";
  r.libmaker_path = "/opt/pb/compilers/pblibrarymaker";
  r.source_dir = "/tmp/res/";
  return r;
}

class BuildRequestTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetAllSettingsForTesting(); }
  void TearDown() override { ResetAllSettingsForTesting(); }
};

TEST_F(BuildRequestTest, UserlibStartFillsSettingsAndWorkPaths) {
  BuildRequest r = UserlibRequest();
  r.unicode = true;
  r.log_file = true;
  r.dont_keep_src_files = true;  // ticked box removes the work folders
  ApplyBuildRequest(r, 0);
  EXPECT_EQ(gProject.sFileName, "/home/u/Math Tools.pb");
  EXPECT_EQ(gProject.bTypeOutput, 0);
  EXPECT_EQ(gProject.sFileOutput, "Math Tools");
  EXPECT_EQ(gProject.sDirAsm, "/tmp/Quillon/Math Tools/ASM/");
  EXPECT_EQ(gProject.sDirBat, "/tmp/Quillon/Math Tools/BAT/");
  EXPECT_EQ(gProject.sDirLogs, "/tmp/Quillon/Math Tools/LOGS/");
  EXPECT_EQ(gProject.sDirObj, "/tmp/Quillon/Math Tools/OBJ/");
  EXPECT_EQ(gProject.sFileDesc, "/tmp/Quillon/Math Tools/LIB/Math Tools.desc");
  EXPECT_EQ(gProject.bUnicode, 1);
  EXPECT_EQ(gProject.bLogFile, 1);
  // The request has no field for this one; it follows the log box.
  EXPECT_EQ(gProject.bLogInStreaming, 1);
  EXPECT_EQ(gProject.bDontKeepSrcFiles, 0);
  EXPECT_EQ(gConf.sSourceDir, "/tmp/res/");
  EXPECT_EQ(gConf.sPath_OBJ2LIB, "/usr/bin/ar");
  // rfind with position 0 matches only at the start, so this checks the folder and the prefix and
  // leaves the rest of the name open.
  EXPECT_EQ(gProject.sFileLog.rfind("/tmp/Quillon/Math Tools/LOGS/Log_", 0), 0u);
}

TEST_F(BuildRequestTest, EmptyHelpFileRecordsTheLibraryName) {
  BuildRequest r = UserlibRequest();
  EXPECT_EQ(ApplyBuildRequest(r, 0), "Math Tools");
  EXPECT_EQ(gProject.sFileCHM, "Math Tools");
  r.help_file = "mathtools.chm";
  EXPECT_EQ(ApplyBuildRequest(r, 0), "mathtools.chm");
}

TEST_F(BuildRequestTest, LogFileNameKeptWhenLogBoxCleared) {
  BuildRequest r = UserlibRequest();
  r.log_file = true;
  ApplyBuildRequest(r, 1000);
  // Kept as a copy, because the second start works on the same global.
  const std::string first = gProject.sFileLog;
  r.log_file = false;
  ApplyBuildRequest(r, 5000);
  EXPECT_EQ(gProject.sFileLog, first);
}

TEST_F(BuildRequestTest, ResidentLeavesUserlibOnlyFlagsAsTheyWere) {
  BuildRequest u = UserlibRequest();
  u.dont_build_lib = true;
  // This start stores 1 in both flags: bDontBuildLib from the ticked box, bDontKeepSrcFiles from
  // the inverted cleared one. The resident request below carries the opposite values, which would
  // store 0 twice if they were applied.
  u.dont_keep_src_files = false;
  ApplyBuildRequest(u, 0);
  BuildRequest r = UserlibRequest();
  r.kind = 1;
  r.lib_name = "Consts";
  r.output = "consts.res";
  r.help_file = "ignored";
  r.dont_build_lib = false;
  r.dont_keep_src_files = true;
  ApplyBuildRequest(r, 0);
  EXPECT_EQ(gProject.bTypeOutput, 1);
  EXPECT_EQ(gProject.sFileOutput, "consts.res");
  EXPECT_EQ(gProject.sFileCHM, "Consts");
  EXPECT_EQ(gProject.bDontBuildLib, 1);
  EXPECT_EQ(gProject.bDontKeepSrcFiles, 1);
}

TEST(SourceBaseNameTest, Cases) {
  struct Case {
    const char* source;
    const char* base;
  } cases[] = {
      {"/home/u/Demo.pb", "Demo"},
      {"/home/u/my.lib.pbi", "my.lib"},
      {"/home/u/NoDot", "NoDot"},
      {"Demo.PB", "Demo"},
      {"/a.b/file", "file"},
  };
  for (const Case& c : cases) EXPECT_EQ(SourceBaseName(c.source), c.base) << c.source;
  const std::string root = DefaultProjectRoot();
  EXPECT_EQ(ProposedProjectDir("/x/Demo.pb"), root + "Demo/");
  // Removing ".pb" from "...pb" leaves "..", and from ".pb" leaves an empty name; neither is
  // accepted as a folder name.
  EXPECT_EQ(ProposedProjectDir("/x/...pb"), root + "Unnamed/");
  EXPECT_EQ(ProposedProjectDir("/x/.pb"), root + "Unnamed/");
  EXPECT_EQ(DefaultProjectDir("Math Tools"), root + "Math Tools/");
  EXPECT_EQ(DefaultProjectDir(".."), root + "Unnamed/");
}

}  // namespace
