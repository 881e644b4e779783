/*
 * Checks how paths are derived, which default root a user gets and what a reset restores. The path
 * tests work on a ProjectSettings of their own, while the last test changes the globals and relies
 * on the reset it checks to put them back.
 */
#include "core/settings.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "core/project_folder.h"

namespace {

TEST(SettingsTest, WorkPathsAreConcatenatedFromTheProjectDirectory) {
  ProjectSettings project;
  project.sDirProject = "/tmp/Quillon/Demo/";
  // The blank in the name must reach the descriptor's path unchanged.
  project.sLibName = "My Lib";
  DeriveWorkPaths(project);
  EXPECT_EQ(project.sDirBat, "/tmp/Quillon/Demo/BAT/");
  EXPECT_EQ(project.sDirLogs, "/tmp/Quillon/Demo/LOGS/");
  EXPECT_EQ(project.sDirAsm, "/tmp/Quillon/Demo/ASM/");
  EXPECT_EQ(project.sDirObj, "/tmp/Quillon/Demo/OBJ/");
  EXPECT_EQ(project.sDirLib, "/tmp/Quillon/Demo/LIB/");
  EXPECT_EQ(project.sFileDesc, "/tmp/Quillon/Demo/LIB/My Lib.desc");
}

TEST(SettingsTest, NoSlashIsAddedToTheProjectDirectory) {
  ProjectSettings project;
  project.sDirProject = "/tmp/demo";
  project.sLibName = "L";
  DeriveWorkPaths(project);
  // Without the closing slash the folder names fuse with the last part of the path, so callers
  // must supply it.
  EXPECT_EQ(project.sDirAsm, "/tmp/demoASM/");
  EXPECT_EQ(project.sFileDesc, "/tmp/demoLIB/L.desc");
}

TEST(SettingsTest, TheDefaultProjectRootIsTheUsersOwnFolderInTmp) {
  // One folder per user, so that another user cannot have made it.
  const std::string root = DefaultProjectRoot();
  const std::string name = UserNameOf(geteuid());
  // The login name depends on the machine, so the expected folder is worked out here: a slash,
  // blank, quote, backslash or leading dot calls for the user number.
  const std::string expected = name.find_first_of("/ \"'\\") == std::string::npos && name[0] != '.'
                                   ? name
                                   : std::to_string(geteuid());
  EXPECT_EQ(root, "/tmp/Quillon-" + expected + "/");
}

TEST(SettingsTest, ResetRestoresProgramStartValues) {
  // Each value set here differs from its start value, so a field that the reset left out would
  // fail its check below.
  gProject.sFileName = "x.pb";
  gProject.bTypeOutput = 1;
  gProject.bDontKeepSrcFiles = 1;
  gConf.sPath_FASM = "/usr/bin/fasm";
  gStepProgress = 15;
  gBuildResult = 33;
  gBuildErrorDetail = "detail";
  gLogStartTime = 12345;
  // A real open stream makes the reset take its closing path.
  gBatFile = tmpfile();
  LL_LogLines = {"a"};
  gBuildStarted = 1;
  gLastSeenProgress = 7;
  ResetAllSettingsForTesting();
  EXPECT_EQ(gProject.sFileName, "");
  EXPECT_EQ(gProject.bTypeOutput, 0);
  EXPECT_EQ(gProject.bDontKeepSrcFiles, 0);
  EXPECT_EQ(gConf.sPath_FASM, "");
  EXPECT_EQ(gStepProgress.load(), 0);
  EXPECT_EQ(gBuildResult, 0);
  EXPECT_EQ(gBuildErrorDetail, "");
  EXPECT_EQ(gLogStartTime, 0);
  EXPECT_EQ(gBatFile, nullptr);
  EXPECT_EQ(gLogFile, nullptr);
  EXPECT_EQ(gStandbyCompiler, nullptr);
  EXPECT_TRUE(LL_LogLines.empty());
  EXPECT_EQ(gBuildStarted, 0);
  EXPECT_EQ(gLastSeenProgress, 0);
}

}  // namespace
