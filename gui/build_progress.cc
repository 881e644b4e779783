#include "gui/build_progress.h"

#include <utility>

#include "core/build_log.h"
#include "core/step_driver.h"
#include "core/step_progress.h"

void BuildProgress::Attach() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
    step_ = StepShown();
  }
  SetLogObserver([this](const std::string& line) { OnLogLine(line); });
  SetStepObserver([this](size_t index, size_t count, const BuildStep& step) {
    OnStep(index, count, step.name, step.name_text);
  });
  SetStepProgressObserver([this](size_t done, size_t total) { OnStepProgress(done, total); });
}

void BuildProgress::Detach() {
  SetLogObserver(nullptr);
  SetStepObserver(nullptr);
  SetStepProgressObserver(nullptr);
}

void BuildProgress::OnStep(size_t index, size_t count, const char* name, int name_text) {
  std::lock_guard<std::mutex> lock(mutex_);
  step_.index = index;
  step_.count = count;
  step_.name = name != nullptr ? name : "";
  step_.name_text = name_text;
  step_.done = 0;
  step_.total = 0;
}

void BuildProgress::OnStepProgress(size_t done, size_t total) {
  // A sub-step's checkpoint without a count keeps what was said before.
  if (total == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  step_.done = done;
  step_.total = total;
}

void BuildProgress::OnLogLine(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.push_back(line);
}

std::vector<std::string> BuildProgress::TakeLines() {
  std::vector<std::string> taken;
  std::lock_guard<std::mutex> lock(mutex_);
  taken.swap(lines_);
  return taken;
}

StepShown BuildProgress::CurrentStep() {
  std::lock_guard<std::mutex> lock(mutex_);
  return step_;
}

BuildProgress& WindowBuildProgress() {
  static BuildProgress progress;
  return progress;
}
