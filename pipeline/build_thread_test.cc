#include "pipeline/build_thread.h"

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/compiler_test_support.h"
#include "core/settings.h"
#include "core/step_driver.h"
#include "resident/resident_steps.h"

namespace {

int32_t ResidentDriver(int32_t) {
  static const StepSequences sequences = {
      {},
      {{"Quillon_Resident_Step0()", &Quillon_Resident_Step0},
       {"Quillon_Resident_Step1()", &Quillon_Resident_Step1},
       {"Quillon_Resident_Step2()", &Quillon_Resident_Step2}}};
  return RunBuildSteps(sequences);
}

TEST(BuildThread, RunsTheResidentBuildOnAWorkerAndPublishesTheResultLast) {
  ScratchBuild scratch;
  gProject.bTypeOutput = 1;
  gProject.sFileName = scratch.root() + "Demo.pb";
  gProject.sFileOutput = "Demo";
  gProject.sFileLog = gProject.sDirLogs + "Log_thread.log";
  scratch.CompilerSays("Resident 'Demo' created\n");
  gBuildResult = -1;

  ASSERT_TRUE(StartBuildThread(&ResidentDriver));
  int seen = 0;
  for (int i = 0; i < 3000 && (seen = gStepProgress.load()) <= 8; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(seen, 15);
  EXPECT_EQ(gBuildResult, 0);
  EXPECT_TRUE(ScratchBuild::Exists(scratch.install() + "residents/Demo"));
  EXPECT_FALSE(LL_LogLines.empty());
}

}  // namespace
