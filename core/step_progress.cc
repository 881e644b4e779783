#include "core/step_progress.h"

#include "core/build.h"
#include "core/build_cancel.h"

void ReportStepProgress(Build& build, size_t done, size_t total) {
  if (build.observer != nullptr) build.observer->OnStepUnits(done, total);
}

bool StepCheckpoint(Build& build, size_t done, size_t total) {
  ReportStepProgress(build, done, total);
  return BuildCancelRequested();
}
