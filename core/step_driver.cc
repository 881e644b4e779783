#include "core/step_driver.h"

#include <cstdio>
#include <string>
#include <utility>

#include "core/main_code_notice.h"
#include "core/build_cancel.h"
#include "core/build_log.h"
#include "core/build_preparation.h"
#include "core/held_folder.h"
#include "core/settings.h"
#include "core/result_codes.h"

namespace {
StepObserver g_step_observer;
std::vector<BuildEndAction> g_end_actions;
}  // namespace

void AtBuildEnd(BuildEndAction action) { g_end_actions.push_back(std::move(action)); }

void SetStepObserver(StepObserver observer) { g_step_observer = std::move(observer); }

int32_t RunBuildSteps(const StepSequences& sequences) {
  const std::vector<BuildStep>* sequence = nullptr;
  if (gSettings.kind == BuildKind::kUserLibrary) sequence = &sequences.userlib;
  if (gSettings.kind == BuildKind::kResident) sequence = &sequences.resident;
  int32_t result = 0;
  g_end_actions.clear();
  if (sequence != nullptr) {
    bool failed = false;
    for (size_t k = 0; k < sequence->size(); ++k) {
      const BuildStep& step = (*sequence)[k];
      LogLine(step.label != nullptr ? step.label : "", kLogTargetLog, 0);
      gBuildErrorDetail.clear();
      // A project folder exchanged for another since the first step held it
      // gets nothing more: no step goes on with paths that lead elsewhere.
      result = CheckProjectFolderStillHeld();
      if (result != 0) {
        failed = true;
        break;
      }
      if (g_step_observer) g_step_observer(k, sequence->size(), step);
      result = step.run != nullptr ? step.run() : 0;
      // A cancelled build ends after the step that was running, whatever that
      // step made of its stopped tool: what the tool had written by then (a
      // compiler's banner, say) is no failure detail.
      if (BuildCancelRequested() && result != kResultInterrupted) {
        result = kResultInterrupted;
        gBuildErrorDetail.clear();
      }
      if (result > 0) {
        LogLine("Step" + std::to_string(k) + " > Error > " + std::to_string(result), kLogTargetLog, 0);
        failed = true;
        break;
      }
    }
    if (!failed && sequence == &sequences.userlib) result = kResultUserlibBuilt;
  }
  // Taken out first: an action may not register another for this build.
  std::vector<BuildEndAction> actions = std::move(g_end_actions);
  g_end_actions.clear();
  for (auto action = actions.rbegin(); action != actions.rend(); ++action) result = (*action)(result);
  // A build that stopped early still has its log open; its file is written
  // now, with what the end actions said.
  LogCloseAfterFailure();
  gHeldProjectFolder.Release();
  gBuildResult = result;
  // The last write: it publishes the results above to the window's thread.
  gStepProgress.fetch_add(8);
  return 0;
}

void ResetRunState(void (*clear_view)(), void (*clear_lists)()) {
  gLastSeenProgress = 0;
  if (clear_view != nullptr) clear_view();
  if (clear_lists != nullptr) clear_lists();
  gStandbyCompiler = nullptr;
  gMainCodeNotice = MainCodeNotice();
  LogResetState();
  // A build that failed before its last step left these open.
  if (gLogFile != nullptr) fclose(gLogFile);
  gLogFile = nullptr;
  if (gBatFile != nullptr) fclose(gBatFile);
  gBatFile = nullptr;
  gStepProgress = 0;
  gBuildStarted = 1;
}
