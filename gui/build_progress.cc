/*
 * Keeps the log lines and the running step behind one mutex: Attach clears both and registers the
 * observers, which fill them through OnLogLine and OnStep until Detach.
 */
#include "gui/build_progress.h"

#include <utility>

#include "core/build_log.h"
#include "core/step_driver.h"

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
}

// The stored lines stay, so EndBuildDisplay can still take the last ones after this.
void BuildProgress::Detach() {
  SetLogObserver(nullptr);
  SetStepObserver(nullptr);
}

void BuildProgress::OnStep(size_t index, size_t count, const char* name, int name_text) {
  std::lock_guard<std::mutex> lock(mutex_);
  step_.index = index;
  step_.count = count;
  step_.name = name != nullptr ? name : "";
  step_.name_text = name_text;
}

void BuildProgress::OnLogLine(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.push_back(line);
}

std::vector<std::string> BuildProgress::TakeLines() {
  std::vector<std::string> taken;
  std::lock_guard<std::mutex> lock(mutex_);
  // Swapping under the lock empties the list, so each line is handed out once.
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
