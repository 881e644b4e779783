#include "core/step_driver.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/build_cancel.h"
#include "core/build_log.h"
#include "core/result_codes.h"
#include "core/build.h"
#include "testing/files.h"
#include "testing/logged_texts.h"
#include "testing/recording_observer.h"

namespace {

// What the fake steps saw and what they return, reset by the fixture.
std::vector<std::string> gCalls;
std::vector<int32_t> gReturns;      // by step index; missing entries return 0
// The error detail as each fake step found it, copied before the step overwrites it with its own.
std::vector<std::string> gDetailAtEntry;

int32_t Fake(Build& build, int index) {
  gCalls.push_back("step" + std::to_string(index));
  gDetailAtEntry.push_back(build.error_detail);
  build.error_detail = "detail of step " + std::to_string(index);
  const int32_t result =
      static_cast<size_t>(index) < gReturns.size() ? gReturns[static_cast<size_t>(index)] : 0;
  if (index == 0 && result <= 0) build.log.Open();  // the last action of a successful Step 0
  return result;
}

int32_t S0(Build& build) { return Fake(build, 0); }
int32_t S1(Build& build) { return Fake(build, 1); }
int32_t S2(Build& build) { return Fake(build, 2); }
int32_t S3(Build& build) { return Fake(build, 3); }
int32_t S4(Build& build) { return Fake(build, 4); }
int32_t S5(Build& build) { return Fake(build, 5); }
int32_t S6(Build& build) { return Fake(build, 6); }
int32_t R0(Build& build) { return Fake(build, 0); }
int32_t R1(Build& build) { return Fake(build, 1); }
int32_t R2(Build& build) { return Fake(build, 2); }

// End actions: what they were told and what they make of the result.
std::vector<std::string> gEnded;

int32_t RegisteringStep(Build& build) {
  Fake(build, 0);
  AtBuildEnd(build, [](Build&, int32_t result) {
    gEnded.push_back("first told " + std::to_string(result));
    return result;
  });
  AtBuildEnd(build, [](Build&, int32_t result) {
    gEnded.push_back("second told " + std::to_string(result));
    return result == kResultUserlibBuilt ? result : kResultOldInstallNotRestored;
  });
  return 0;
}

StepSequences FakeSequences() {
  return StepSequences{
      {{"Quillon_Userlib_Step0()", S0},
       {"Quillon_Userlib_Step1()", S1},
       {"Quillon_Userlib_Step2()", S2},
       {"Quillon_Userlib_Step3()", S3},
       {"Quillon_Userlib_Step4()", S4},
       {"Quillon_Userlib_Step5()", S5},
       {"Quillon_Userlib_Step6()", S6}},
      {{"Quillon_Resident_Step0()", R0}, {"Quillon_Resident_Step1()", R1}, {"Quillon_Resident_Step2()", R2}},
  };
}

class StepDriverTest : public ::testing::Test {
 protected:
  Build build;
  // What the driver told the build's observer.
  std::unique_ptr<qtest::RecordingObserver> told;
  void SetUp() override {
    ResetBuildCancel();  // as a front end does when it starts a build
    told = std::make_unique<qtest::RecordingObserver>();
    build.observer = told.get();
    gCalls.clear();
    gReturns.clear();
    gDetailAtEntry.clear();
    build.settings.write_log = true;
  }
  void TearDown() override { ResetBuildCancel(); }
};

TEST_F(StepDriverTest, AUserLibraryBuildWhoseStepsAllSucceedEndsAsBuilt) {
  gReturns = {0, -1, 0, -7, 0, 0, 0};  // negative counts as success
  EXPECT_EQ(RunBuildSteps(build, FakeSequences()), kResultUserlibBuilt);
  EXPECT_EQ(gCalls.size(), 7u);
  EXPECT_EQ(build.result, kResultUserlibBuilt);
  EXPECT_EQ(told->Steps(), (std::vector<std::string>{"1/7", "2/7", "3/7", "4/7", "5/7", "6/7", "7/7"}));
  EXPECT_EQ(told->Events().back(), "end 33");
  const std::vector<std::string> expected = {"Quillon_Userlib_Step1()", "Quillon_Userlib_Step2()",
                                             "Quillon_Userlib_Step3()", "Quillon_Userlib_Step4()",
                                             "Quillon_Userlib_Step5()", "Quillon_Userlib_Step6()"};
  // The label of Step 0 was written before the log's Open emptied the lines.
  EXPECT_EQ(qtest::LoggedTexts(build), expected);
}

TEST_F(StepDriverTest, FirstPositiveCodeStopsTheBuild) {
  gReturns = {0, 14, 0};
  RunBuildSteps(build, FakeSequences());
  EXPECT_EQ(gCalls, (std::vector<std::string>{"step0", "step1"}));
  EXPECT_EQ(build.result, 14);
  EXPECT_EQ(told->Steps(), (std::vector<std::string>{"1/7", "2/7"}));
  EXPECT_EQ(told->Events().back(), "end 14");
  EXPECT_EQ(qtest::LoggedTexts(build),
            (std::vector<std::string>{"Quillon_Userlib_Step1()", "Step1 > Error > 14"}));
  EXPECT_EQ(build.error_detail, "detail of step 1");  // the failing step's detail stays
}

TEST_F(StepDriverTest, ObserverHearsOfEachStepBeforeItRunsAndOfTheEndAfterTheEndActions) {
  gReturns = {0, 0, 18};
  struct Heard : BuildObserver {
    std::vector<std::string> heard;
    void OnStep(const StepReport& step) override {
      heard.push_back(std::to_string(step.index) + "/" + std::to_string(step.count) + " " +
                      (step.name != nullptr ? step.name : "-") + " " + std::to_string(step.name_text) +
                      " after " + std::to_string(gCalls.size()));
    }
    void OnEnd(int32_t result) override {
      heard.push_back("end " + std::to_string(result) + " after " + std::to_string(gEnded.size()) +
                      " end actions");
    }
  } observer;
  build.observer = &observer;
  StepSequences sequences = FakeSequences();
  sequences.userlib[0].run = RegisteringStep;
  sequences.userlib[1].name = "compiling";
  sequences.userlib[1].name_text = 171;
  gEnded.clear();
  RunBuildSteps(build, sequences);
  EXPECT_EQ(observer.heard, (std::vector<std::string>{"0/7 - 0 after 0", "1/7 compiling 171 after 1",
                                                      "2/7 - 0 after 2", "end 37 after 2 end actions"}));
  observer.heard.clear();
  build.observer = nullptr;
  RunBuildSteps(build, FakeSequences());  // nobody to tell
  EXPECT_TRUE(observer.heard.empty());
}

// The driver alone says which step runs and when the build has ended: a
// sequence longer than the seven user-library steps reads as steps up to
// its last one, and the end comes once, after it.
TEST_F(StepDriverTest, ASequenceOfAnyLengthIsReportedStepByStepAndEndsOnce) {
  StepSequences sequences;
  for (int k = 0; k < 12; ++k) sequences.resident.push_back({"Quillon_Resident_Step()", S1, "step", 0});
  build.settings.kind = BuildKind::kResident;
  RunBuildSteps(build, sequences);
  EXPECT_EQ(gCalls.size(), 12u);
  std::vector<std::string> expected;
  for (int k = 1; k <= 12; ++k) expected.push_back(std::to_string(k) + "/12");
  EXPECT_EQ(told->Steps(), expected);
  EXPECT_EQ(told->Ends(), 1);
  EXPECT_EQ(told->Events().back(), "end 0");
}

int32_t CancellingStep(Build& build) {
  Fake(build, 1);
  RequestBuildCancel();  // as the window's button or a signal would, during the step
  return 0;
}

TEST_F(StepDriverTest, CancelDuringAStepEndsTheBuildAfterItAsInterrupted) {
  StepSequences sequences = FakeSequences();
  sequences.userlib[1].run = CancellingStep;
  RunBuildSteps(build, sequences);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"step0", "step1"}));
  EXPECT_EQ(build.result, kResultInterrupted);
  EXPECT_EQ(told->Steps(), (std::vector<std::string>{"1/7", "2/7"}));
  EXPECT_EQ(told->Events().back(), "end 38");
  // The front end clears the request when it starts the next build (a
  // signal before the start must not be lost, so the driver does not).
  ResetBuildCancel();
  gCalls.clear();
  RunBuildSteps(build, FakeSequences());
  EXPECT_EQ(gCalls.size(), 7u);
  EXPECT_EQ(build.result, kResultUserlibBuilt);
}

TEST_F(StepDriverTest, CancelBeforeTheBuildStartsStopsItAfterTheFirstStep) {
  RequestBuildCancel();  // a signal while the options were checked
  RunBuildSteps(build, FakeSequences());
  EXPECT_EQ(gCalls, std::vector<std::string>{"step0"});
  EXPECT_EQ(build.result, kResultInterrupted);
}

TEST_F(StepDriverTest, ErrorPrefixCountsTheStepWithinItsSequence) {
  gReturns = {0, 0, 0, 18};
  RunBuildSteps(build, FakeSequences());
  EXPECT_EQ(build.result, 18);
  EXPECT_EQ(told->Steps(), (std::vector<std::string>{"1/7", "2/7", "3/7", "4/7"}));
  EXPECT_EQ(told->Events().back(), "end 18");
  ASSERT_FALSE(build.log.lines().empty());
  EXPECT_EQ(qtest::LoggedTexts(build).back(), "Step3 > Error > 18");
  EXPECT_EQ(build.log.lines().back().substr(8, 2), "  ");  // level 0: just the two blanks
}

TEST_F(StepDriverTest, FailureInStepZeroKeepsTheEarlierLines) {
  build.settings.kind = BuildKind::kUserLibrary;
  build.log.lines() = {"12:00:00  line of an earlier build"};
  gReturns = {1};
  RunBuildSteps(build, FakeSequences());
  EXPECT_EQ(build.result, 1);
  EXPECT_EQ(told->Steps(), (std::vector<std::string>{"1/7"}));
  EXPECT_EQ(told->Events().back(), "end 1");
  // The log was never opened, so nothing emptied the collected lines.
  EXPECT_EQ(
      qtest::LoggedTexts(build),
      (std::vector<std::string>{"line of an earlier build", "Quillon_Userlib_Step0()", "Step0 > Error > 1"}));
}

TEST_F(StepDriverTest, AFailedBuildWritesItsLogFileWhenTheLogWasOpened) {
  qtest::ScratchDir dir;
  build.settings.log_file = dir.path() + "Log_failed.log";
  gReturns = {0, 0, 18};
  RunBuildSteps(build, FakeSequences());
  EXPECT_EQ(build.result, 18);
  EXPECT_EQ(build.log.WrittenFile(), build.settings.log_file);
  const std::string log = qtest::ReadFile(build.settings.log_file);
  EXPECT_NE(log.find("  Quillon_Userlib_Step2()\n"), std::string::npos) << log;
  EXPECT_NE(log.find("  Step2 > Error > 18\nTIME > Start    > "), std::string::npos) << log;
  EXPECT_FALSE(build.log.IsOpen());

  // Step 0 failed before it opened the log: there is nothing of this build
  // to write, and the file of the build before is not named.
  Build next(build.settings);
  next.settings.log_file = dir.path() + "Log_step0.log";
  gReturns = {1};
  RunBuildSteps(next, FakeSequences());
  EXPECT_EQ(next.result, 1);
  EXPECT_FALSE(std::filesystem::exists(next.settings.log_file));
  EXPECT_EQ(next.log.WrittenFile(), "");
}

TEST_F(StepDriverTest, DetailIsEmptiedBeforeEveryStep) {
  build.error_detail = "left from an earlier build";
  RunBuildSteps(build, FakeSequences());
  ASSERT_EQ(gDetailAtEntry.size(), 7u);
  for (const std::string& detail : gDetailAtEntry) EXPECT_EQ(detail, "");
}

TEST_F(StepDriverTest, ResidentBuildKeepsTheLastReturnValue) {
  build.settings.kind = BuildKind::kResident;
  RunBuildSteps(build, FakeSequences());
  EXPECT_EQ(gCalls.size(), 3u);
  EXPECT_EQ(build.result, 0);
  EXPECT_EQ(told->Steps(), (std::vector<std::string>{"1/3", "2/3", "3/3"}));
  EXPECT_EQ(told->Events().back(), "end 0");
  EXPECT_EQ(qtest::LoggedTexts(build),
            (std::vector<std::string>{"Quillon_Resident_Step1()", "Quillon_Resident_Step2()"}));

  SetUp();
  build.settings.kind = BuildKind::kResident;
  gReturns = {0, 0, -4};
  RunBuildSteps(build, FakeSequences());
  EXPECT_EQ(build.result, -4);

  SetUp();
  build.settings.kind = BuildKind::kResident;
  gReturns = {0, 15};
  RunBuildSteps(build, FakeSequences());
  EXPECT_EQ(build.result, 15);
  EXPECT_EQ(told->Steps(), (std::vector<std::string>{"1/3", "2/3"}));
  EXPECT_EQ(told->Events().back(), "end 15");
}

TEST_F(StepDriverTest, UnknownKindRunsNoStep) {
  build.settings.kind = static_cast<BuildKind>(2);
  build.result = 14;
  RunBuildSteps(build, FakeSequences());
  EXPECT_TRUE(gCalls.empty());
  EXPECT_EQ(build.result, 0);
  EXPECT_EQ(told->Events(), std::vector<std::string>{"end 0"});
  EXPECT_TRUE(build.log.lines().empty());
}

TEST_F(StepDriverTest, EndActionsRunLastFirstWithTheResultOnEveryEnd) {
  struct Case {
    const char* what;
    std::vector<int32_t> returns;
    bool cancel_in_step1;
    int32_t told;
    int32_t result;
  };
  const Case cases[] = {
      {"complete", {}, false, kResultUserlibBuilt, kResultUserlibBuilt},
      {"a step fails", {0, 0, 18}, false, 18, kResultOldInstallNotRestored},
      {"cancelled", {}, true, kResultInterrupted, kResultOldInstallNotRestored},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    gEnded.clear();
    gReturns = c.returns;
    StepSequences sequences = FakeSequences();
    sequences.userlib[0].run = RegisteringStep;
    if (c.cancel_in_step1) sequences.userlib[1].run = CancellingStep;
    RunBuildSteps(build, sequences);
    EXPECT_EQ(gEnded, (std::vector<std::string>{"second told " + std::to_string(c.told),
                                                "first told " + std::to_string(c.result)}));
    EXPECT_EQ(build.result, c.result);
  }
  // Actions belong to their build: the next one starts without them, and
  // one left from outside a build (a step run on its own) is dropped.
  gEnded.clear();
  AtBuildEnd(build, [](Build&, int32_t result) {
    gEnded.push_back("left over");
    return result;
  });
  ResetBuildCancel();
  RunBuildSteps(build, FakeSequences());
  EXPECT_TRUE(gEnded.empty());
  EXPECT_EQ(build.result, kResultUserlibBuilt);
}

TEST_F(StepDriverTest, ASecondBuildSeesNothingOfTheFirst) {
  // The first fails after opening its log and its script, with a detail
  // and an end action.
  gReturns = {0, 14};
  StepSequences sequences = FakeSequences();
  sequences.userlib[0].run = RegisteringStep;
  gEnded.clear();
  RunBuildSteps(build, sequences);
  ASSERT_EQ(build.result, kResultOldInstallNotRestored);
  ASSERT_FALSE(build.log.lines().empty());

  Build second;
  second.settings.write_log = true;
  gEnded.clear();
  gReturns.clear();
  EXPECT_TRUE(second.log.lines().empty());
  EXPECT_EQ(second.error_detail, "");
  EXPECT_EQ(second.log.WrittenFile(), "");
  EXPECT_EQ(second.standby_compiler, nullptr);
  EXPECT_EQ(RunBuildSteps(second, FakeSequences()), kResultUserlibBuilt);
  EXPECT_TRUE(gEnded.empty());  // the first build's end actions stayed with it
}

}  // namespace
