#include "pipeline/build_thread.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/compiler_test_support.h"
#include "core/build.h"
#include "core/result_codes.h"
#include "core/step_driver.h"
#include "resident/resident_steps.h"
#include "testing/files.h"
#include "testing/recording_observer.h"

namespace {

int32_t ResidentDriver(Build& build) {
  static const StepSequences sequences = {{},
                                          {{"Quillon_Resident_Step0()", &Quillon_Resident_Step0},
                                           {"Quillon_Resident_Step1()", &Quillon_Resident_Step1},
                                           {"Quillon_Resident_Step2()", &Quillon_Resident_Step2}}};
  return RunBuildSteps(build, sequences);
}

TEST(BuildThread, RunsTheResidentBuildOnAWorkerAndPublishesTheResultLast) {
  Build build;
  ScratchBuild scratch(build);
  build.settings.kind = BuildKind::kResident;
  build.settings.source_file = scratch.root() + "Demo.pb";
  build.settings.output_file = "Demo";
  build.settings.log_file = build.settings.logs_dir + "Log_thread.log";
  scratch.CompilerSays("Resident 'Demo' created\n");
  build.result = -1;
  qtest::RecordingObserver observer;
  build.observer = &observer;

  ASSERT_TRUE(StartBuildThread(&ResidentDriver, build));
  ASSERT_TRUE(observer.WaitForEnd());
  EXPECT_EQ(observer.Steps(), (std::vector<std::string>{"1/3", "2/3", "3/3"}));
  EXPECT_EQ(observer.Events().back(), "end 0");
  EXPECT_EQ(build.result, kResultResidentBuilt);
  EXPECT_TRUE(qtest::Exists(scratch.install() + "residents/Demo"));
  EXPECT_FALSE(build.log.lines().empty());
}

// The window waits for its build thread when it is closed during a build.
std::atomic<int> g_runs{0};
std::atomic<bool> g_release{false};

int32_t HeldDriver(Build&) {
  while (!g_release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ++g_runs;
  return 0;
}

TEST(BuildThread, WaitReturnsOnceTheDriverHasReturnedAndAStartWaitsForTheLastBuild) {
  g_runs = 0;
  g_release = false;
  Build build;
  BuildThread thread;
  thread.Wait();  // nothing started: at once
  thread.Start(&HeldDriver, build);
  EXPECT_EQ(g_runs, 0);
  std::thread releaser([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    g_release = true;
  });
  thread.Wait();
  EXPECT_EQ(g_runs, 1);
  thread.Start(&HeldDriver, build);
  thread.Start(&HeldDriver, build);  // waits for the one before
  thread.Wait();
  EXPECT_EQ(g_runs, 3);
  releaser.join();
}

}  // namespace
