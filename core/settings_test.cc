#include "core/settings.h"

#include <gtest/gtest.h>

namespace {

TEST(SettingsTest, ResetRestoresProgramStartValues) {
  gSettings.source_file = "x.pb";
  gSettings.kind = BuildKind::kResident;
  gSettings.keep_work_folders = true;
  gSettings.tools.fasm = "/usr/bin/fasm";
  gStepProgress = 15;
  gBuildResult = 33;
  gBuildErrorDetail = "detail";
  gLogStartTime = 12345;
  gBatFile = tmpfile();
  LL_LogLines = {"a"};
  gBuildStarted = 1;
  gLastSeenProgress = 7;
  ResetAllSettingsForTesting();
  EXPECT_EQ(gSettings.source_file, "");
  EXPECT_EQ(gSettings.kind, BuildKind::kUserLibrary);
  EXPECT_FALSE(gSettings.keep_work_folders);
  EXPECT_EQ(gSettings.tools.fasm, "");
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
