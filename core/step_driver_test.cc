#include "core/step_driver.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/build_cancel.h"
#include "core/build_log.h"
#include "core/result_codes.h"
#include "core/settings.h"
#include "core/temp_dir_test_support.h"

namespace {

// What the fake steps saw and what they return, reset by the fixture.
std::vector<std::string> gCalls;
std::vector<int32_t> gReturns;      // by step index; missing entries return 0
std::vector<std::string> gDetailAtEntry;

int32_t Fake(int index, int32_t progress) {
  gStepProgress = progress;
  gCalls.push_back("step" + std::to_string(index));
  gDetailAtEntry.push_back(gBuildErrorDetail);
  gBuildErrorDetail = "detail of step " + std::to_string(index);
  const int32_t result =
      static_cast<size_t>(index) < gReturns.size() ? gReturns[static_cast<size_t>(index)] : 0;
  if (index == 0 && result <= 0) LogOpen();  // the last action of a successful Step 0
  return result;
}

int32_t S0() { return Fake(0, 1); }
int32_t S1() { return Fake(1, 2); }
int32_t S2() { return Fake(2, 3); }
int32_t S3() { return Fake(3, 4); }
int32_t S4() { return Fake(4, 5); }
int32_t S5() { return Fake(5, 6); }
int32_t S6() { return Fake(6, 7); }
int32_t R0() { return Fake(0, 1); }
int32_t R1() { return Fake(1, 2); }
int32_t R2() { return Fake(2, 7); }

StepSequences FakeSequences() {
  return StepSequences{
      {{"Quillon_Userlib_Step0()", S0}, {"Quillon_Userlib_Step1()", S1}, {"Quillon_Userlib_Step2()", S2},
       {"Quillon_Userlib_Step3()", S3}, {"Quillon_Userlib_Step4()", S4}, {"Quillon_Userlib_Step5()", S5},
       {"Quillon_Userlib_Step6()", S6}},
      {{"Quillon_Resident_Step0()", R0}, {"Quillon_Resident_Step1()", R1}, {"Quillon_Resident_Step2()", R2}},
  };
}

std::vector<std::string> LoggedTextsWithoutTime() {
  std::vector<std::string> texts;
  for (const std::string& line : LL_LogLines) texts.push_back(line.substr(10));
  return texts;
}

class StepDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetBuildCancel();  // as a front end does when it starts a build
    ResetAllSettingsForTesting();
    gCalls.clear();
    gReturns.clear();
    gDetailAtEntry.clear();
    gSettings.write_log = true;
  }
  void TearDown() override {
    ResetBuildCancel();
    ResetAllSettingsForTesting();
  }
};

TEST_F(StepDriverTest, CompleteUserLibraryBuild) {
  gReturns = {0, -1, 0, -7, 0, 0, 0};  // negative counts as success
  EXPECT_EQ(RunBuildSteps(FakeSequences()), 0);
  EXPECT_EQ(gCalls.size(), 7u);
  EXPECT_EQ(gBuildResult, 33);
  EXPECT_EQ(gStepProgress.load(), 15);
  const std::vector<std::string> expected = {"Quillon_Userlib_Step1()", "Quillon_Userlib_Step2()",
                                             "Quillon_Userlib_Step3()", "Quillon_Userlib_Step4()",
                                             "Quillon_Userlib_Step5()", "Quillon_Userlib_Step6()"};
  // The label of Step 0 was written before LogOpen emptied the lines.
  EXPECT_EQ(LoggedTextsWithoutTime(), expected);
}

TEST_F(StepDriverTest, FirstPositiveCodeStopsTheBuild) {
  gReturns = {0, 14, 0};
  RunBuildSteps(FakeSequences());
  EXPECT_EQ(gCalls, (std::vector<std::string>{"step0", "step1"}));
  EXPECT_EQ(gBuildResult, 14);
  EXPECT_EQ(gStepProgress.load(), 10);
  EXPECT_EQ(LoggedTextsWithoutTime(),
            (std::vector<std::string>{"Quillon_Userlib_Step1()", "Step1 > Error > 14"}));
  EXPECT_EQ(gBuildErrorDetail, "detail of step 1");  // the failing step's detail stays
}

TEST_F(StepDriverTest, ObserverHearsOfEachStepBeforeItRunsAndNoneAfterTheFailure) {
  gReturns = {0, 0, 18};
  std::vector<std::string> heard;
  SetStepObserver([&heard](size_t index, size_t count, const BuildStep& step) {
    heard.push_back(std::to_string(index) + "/" + std::to_string(count) + " " + step.label + " after " +
                    std::to_string(gCalls.size()));
  });
  RunBuildSteps(FakeSequences());
  SetStepObserver(nullptr);
  EXPECT_EQ(heard, (std::vector<std::string>{"0/7 Quillon_Userlib_Step0() after 0",
                                             "1/7 Quillon_Userlib_Step1() after 1",
                                             "2/7 Quillon_Userlib_Step2() after 2"}));
  heard.clear();
  RunBuildSteps(FakeSequences());  // removed: nobody is told
  EXPECT_TRUE(heard.empty());
}

int32_t CancellingStep() {
  Fake(1, 2);
  RequestBuildCancel();  // as the window's button or a signal would, during the step
  return 0;
}

TEST_F(StepDriverTest, CancelDuringAStepEndsTheBuildAfterItAsInterrupted) {
  StepSequences sequences = FakeSequences();
  sequences.userlib[1].run = CancellingStep;
  RunBuildSteps(sequences);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"step0", "step1"}));
  EXPECT_EQ(gBuildResult, kResultInterrupted);
  EXPECT_EQ(gStepProgress.load(), 10);
  // The front end clears the request when it starts the next build (a
  // signal before the start must not be lost, so the driver does not).
  ResetBuildCancel();
  gCalls.clear();
  RunBuildSteps(FakeSequences());
  EXPECT_EQ(gCalls.size(), 7u);
  EXPECT_EQ(gBuildResult, kResultUserlibBuilt);
}

TEST_F(StepDriverTest, CancelBeforeTheBuildStartsStopsItAfterTheFirstStep) {
  RequestBuildCancel();  // a signal while the options were checked
  RunBuildSteps(FakeSequences());
  EXPECT_EQ(gCalls, std::vector<std::string>{"step0"});
  EXPECT_EQ(gBuildResult, kResultInterrupted);
}

TEST_F(StepDriverTest, ErrorPrefixCountsTheStepWithinItsSequence) {
  gReturns = {0, 0, 0, 18};
  RunBuildSteps(FakeSequences());
  EXPECT_EQ(gBuildResult, 18);
  EXPECT_EQ(gStepProgress.load(), 12);
  ASSERT_FALSE(LL_LogLines.empty());
  EXPECT_EQ(LoggedTextsWithoutTime().back(), "Step3 > Error > 18");
  EXPECT_EQ(LL_LogLines.back().substr(8, 2), "  ");  // level 0: just the two blanks
}

TEST_F(StepDriverTest, FailureInStepZeroKeepsTheEarlierLines) {
  gSettings.kind = BuildKind::kUserLibrary;
  LL_LogLines = {"12:00:00  line of an earlier build"};
  gReturns = {1};
  RunBuildSteps(FakeSequences());
  EXPECT_EQ(gBuildResult, 1);
  EXPECT_EQ(gStepProgress.load(), 9);
  // The log was never opened, so nothing emptied the collected lines.
  EXPECT_EQ(LoggedTextsWithoutTime(), (std::vector<std::string>{"line of an earlier build",
                                                                "Quillon_Userlib_Step0()",
                                                                "Step0 > Error > 1"}));
}

TEST_F(StepDriverTest, AFailedBuildWritesItsLogFileWhenTheLogWasOpened) {
  TempDir dir;
  gSettings.log_file = dir.path() + "Log_failed.log";
  gReturns = {0, 0, 18};
  RunBuildSteps(FakeSequences());
  EXPECT_EQ(gBuildResult, 18);
  EXPECT_EQ(WrittenLogFile(), gSettings.log_file);
  const std::string log = ReadWholeFile(gSettings.log_file);
  EXPECT_NE(log.find("  Quillon_Userlib_Step2()\n"), std::string::npos) << log;
  EXPECT_NE(log.find("  Step2 > Error > 18\nTIME > Start    > "), std::string::npos) << log;
  EXPECT_FALSE(LogIsOpen());

  // Step 0 failed before it opened the log: there is nothing of this build
  // to write, and the file of the build before is not named.
  gSettings.log_file = dir.path() + "Log_step0.log";
  ResetRunState(nullptr, nullptr);
  gReturns = {1};
  RunBuildSteps(FakeSequences());
  EXPECT_EQ(gBuildResult, 1);
  EXPECT_FALSE(std::filesystem::exists(gSettings.log_file));
  EXPECT_EQ(WrittenLogFile(), "");
}

TEST_F(StepDriverTest, DetailIsEmptiedBeforeEveryStep) {
  gBuildErrorDetail = "left from an earlier build";
  RunBuildSteps(FakeSequences());
  ASSERT_EQ(gDetailAtEntry.size(), 7u);
  for (const std::string& detail : gDetailAtEntry) EXPECT_EQ(detail, "");
}

TEST_F(StepDriverTest, ResidentBuildKeepsTheLastReturnValue) {
  gSettings.kind = BuildKind::kResident;
  RunBuildSteps(FakeSequences());
  EXPECT_EQ(gCalls.size(), 3u);
  EXPECT_EQ(gBuildResult, 0);
  EXPECT_EQ(gStepProgress.load(), 15);
  EXPECT_EQ(LoggedTextsWithoutTime(),
            (std::vector<std::string>{"Quillon_Resident_Step1()", "Quillon_Resident_Step2()"}));

  SetUp();
  gSettings.kind = BuildKind::kResident;
  gReturns = {0, 0, -4};
  RunBuildSteps(FakeSequences());
  EXPECT_EQ(gBuildResult, -4);

  SetUp();
  gSettings.kind = BuildKind::kResident;
  gReturns = {0, 15};
  RunBuildSteps(FakeSequences());
  EXPECT_EQ(gBuildResult, 15);
  EXPECT_EQ(gStepProgress.load(), 10);
}

TEST_F(StepDriverTest, UnknownKindRunsNoStep) {
  gSettings.kind = static_cast<BuildKind>(2);
  gBuildResult = 14;
  RunBuildSteps(FakeSequences());
  EXPECT_TRUE(gCalls.empty());
  EXPECT_EQ(gBuildResult, 0);
  EXPECT_EQ(gStepProgress.load(), 8);
  EXPECT_TRUE(LL_LogLines.empty());
}

// End actions: what they were told and what they make of the result.
std::vector<std::string> gEnded;

int32_t RegisteringStep() {
  Fake(0, 1);
  AtBuildEnd([](int32_t result) {
    gEnded.push_back("first told " + std::to_string(result));
    return result;
  });
  AtBuildEnd([](int32_t result) {
    gEnded.push_back("second told " + std::to_string(result));
    return result == kResultUserlibBuilt ? result : kResultOldInstallNotRestored;
  });
  return 0;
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
    RunBuildSteps(sequences);
    EXPECT_EQ(gEnded, (std::vector<std::string>{"second told " + std::to_string(c.told),
                                                "first told " + std::to_string(c.result)}));
    EXPECT_EQ(gBuildResult, c.result);
  }
  // Actions belong to their build: the next one starts without them, and
  // one left from outside a build (a step run on its own) is dropped.
  gEnded.clear();
  AtBuildEnd([](int32_t result) {
    gEnded.push_back("left over");
    return result;
  });
  ResetBuildCancel();
  RunBuildSteps(FakeSequences());
  EXPECT_TRUE(gEnded.empty());
  EXPECT_EQ(gBuildResult, kResultUserlibBuilt);
}

std::vector<std::string> gOrder;

void ClearView() {
  gOrder.push_back("view: seen " + std::to_string(gLastSeenProgress) + " progress " +
                   std::to_string(gStepProgress.load()));
}
void ClearLists() { gOrder.push_back("lists: bat " + std::string(gBatFile != nullptr ? "open" : "none")); }

TEST_F(StepDriverTest, RunStateResetOrder) {
  gOrder.clear();
  gLastSeenProgress = 10;
  gStepProgress = 10;
  gBatFile = tmpfile();
  gLogFile = tmpfile();
  int marker = 0;
  gStandbyCompiler = reinterpret_cast<Process*>(&marker);
  ResetRunState(ClearView, ClearLists);
  EXPECT_EQ(gOrder, (std::vector<std::string>{"view: seen 0 progress 10", "lists: bat open"}));
  EXPECT_EQ(gBatFile, nullptr);
  EXPECT_EQ(gLogFile, nullptr);
  EXPECT_EQ(gStandbyCompiler, nullptr);
  EXPECT_EQ(gStepProgress.load(), 0);
  EXPECT_EQ(gBuildStarted, 1);
  ResetRunState(nullptr, nullptr);  // front ends without a view may pass none
  EXPECT_EQ(gBuildStarted, 1);
}

}  // namespace
