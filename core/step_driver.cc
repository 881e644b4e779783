#include "core/step_driver.h"

#include <cstdio>
#include <string>
#include <utility>

#include "core/build_cancel.h"
#include "core/build_log.h"
#include "core/build_preparation.h"
#include "core/held_folder.h"
#include "core/build.h"
#include "core/result_codes.h"

void AtBuildEnd(Build& build, BuildEndAction action) { build.end_actions.push_back(std::move(action)); }

int32_t RunBuildSteps(Build& build, const StepSequences& sequences) {
  const std::vector<BuildStep>* sequence = nullptr;
  if (build.settings.kind == BuildKind::kUserLibrary) sequence = &sequences.userlib;
  if (build.settings.kind == BuildKind::kResident) sequence = &sequences.resident;
  int32_t result = 0;
  build.end_actions.clear();
  if (sequence != nullptr) {
    bool failed = false;
    for (size_t k = 0; k < sequence->size(); ++k) {
      const BuildStep& step = (*sequence)[k];
      build.log.Line(step.label != nullptr ? step.label : "", kLogTargetLog, 0);
      build.error_detail.clear();
      // A project folder exchanged for another since the first step held it
      // gets nothing more: no step goes on with paths that lead elsewhere.
      result = CheckProjectFolderStillHeld(build);
      if (result != 0) {
        failed = true;
        break;
      }
      if (build.observer != nullptr) build.observer->OnStep({k, sequence->size(), step.name, step.name_text});
      result = step.run != nullptr ? step.run(build) : kResultStepDone;
      // A cancelled build ends after the step that was running, whatever that
      // step made of its stopped tool: what the tool had written by then (a
      // compiler's banner, say) is no failure detail.
      if (BuildCancelRequested() && result != kResultInterrupted) {
        result = kResultInterrupted;
        build.error_detail.clear();
      }
      if (IsStepFailure(result)) {
        build.log.Line("Step" + std::to_string(k) + " > Error > " + std::to_string(result), kLogTargetLog, 0);
        failed = true;
        break;
      }
    }
    if (!failed && sequence == &sequences.userlib) result = kResultUserlibBuilt;
  }
  // Taken out first: an action may not register another for this build.
  std::vector<BuildEndAction> actions = std::move(build.end_actions);
  build.end_actions.clear();
  for (auto action = actions.rbegin(); action != actions.rend(); ++action) result = (*action)(build, result);
  // A build that stopped early still has its log open; its file is written
  // now, with what the end actions said.
  build.log.CloseAfterFailure();
  build.project_folder.Release();
  build.result = result;
  // The last word on this build: whoever shows it may read its results now.
  if (build.observer != nullptr) build.observer->OnEnd(result);
  return result;
}
