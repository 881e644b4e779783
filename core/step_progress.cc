#include "core/step_progress.h"

#include <utility>

#include "core/build_cancel.h"

namespace {
StepProgressObserver g_observer;
}  // namespace

void SetStepProgressObserver(StepProgressObserver observer) { g_observer = std::move(observer); }

void ReportStepProgress(size_t done, size_t total) {
  if (g_observer) g_observer(done, total);
}

bool StepCheckpoint(size_t done, size_t total) {
  ReportStepProgress(done, total);
  return BuildCancelRequested();
}
