#include "pipeline/build_thread.h"

#include <atomic>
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
  gSettings.kind = BuildKind::kResident;
  gSettings.source_file = scratch.root() + "Demo.pb";
  gSettings.output_file = "Demo";
  gSettings.log_file = gSettings.logs_dir + "Log_thread.log";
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

// The window waits for its build thread when it is closed during a build.
std::atomic<int> g_runs{0};
std::atomic<bool> g_release{false};

int32_t HeldDriver(int32_t) {
  while (!g_release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ++g_runs;
  return 0;
}

TEST(BuildThread, WaitReturnsOnceTheDriverHasReturnedAndAStartWaitsForTheLastBuild) {
  g_runs = 0;
  g_release = false;
  BuildThread thread;
  thread.Wait();  // nothing started: at once
  thread.Start(&HeldDriver);
  EXPECT_EQ(g_runs, 0);
  std::thread releaser([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    g_release = true;
  });
  thread.Wait();
  EXPECT_EQ(g_runs, 1);
  thread.Start(&HeldDriver);
  thread.Start(&HeldDriver);  // waits for the one before
  thread.Wait();
  EXPECT_EQ(g_runs, 3);
  releaser.join();
}

}  // namespace
