#include "gui/build_progress.h"

#include <utility>

void BuildProgress::Attach(void (*wake)()) {
  std::lock_guard<std::mutex> lock(mutex_);
  news_ = BuildNews();
  wake_ = wake;
  wake_pending_ = false;
}

void BuildProgress::Detach() {
  std::lock_guard<std::mutex> lock(mutex_);
  wake_ = nullptr;
}

BuildProgress::Wake BuildProgress::WakeToCall() {
  if (wake_ == nullptr || wake_pending_) return nullptr;
  wake_pending_ = true;
  return wake_;
}

template <typename Change>
void BuildProgress::Tell(Change change) {
  Wake wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    change(news_);
    wake = WakeToCall();
  }
  // Outside the lock: the wake-up may take the main loop's own lock.
  if (wake != nullptr) wake();
}

void BuildProgress::OnStep(const StepReport& step) {
  Tell([&step](BuildNews& news) {
    StepShown& shown = news.step;
    shown.index = step.index;
    shown.count = step.count;
    shown.name = step.name != nullptr ? step.name : "";
    shown.name_text = step.name_text;
    shown.done = 0;
    shown.total = 0;
  });
}

void BuildProgress::OnStepUnits(size_t done, size_t total) {
  // A checkpoint without a count keeps what was said before.
  if (total == 0) return;
  Tell([done, total](BuildNews& news) {
    news.step.done = done;
    news.step.total = total;
  });
}

void BuildProgress::OnLogLine(const std::string& line) {
  Tell([&line](BuildNews& news) { news.lines.push_back(line); });
}

void BuildProgress::OnWaiting(int holder, const std::string& sentence) {
  Tell([holder, &sentence](BuildNews& news) {
    news.waiting = true;
    news.waiting_for = holder;
    news.waiting_sentence = sentence;
  });
}

void BuildProgress::OnWaitOver() {
  Tell([](BuildNews& news) {
    news.waiting = false;
    news.waiting_for = 0;
    news.waiting_sentence.clear();
  });
}

void BuildProgress::OnEnd(int32_t result) {
  Tell([result](BuildNews& news) {
    news.ended = true;
    news.result = result;
    news.waiting = false;
  });
}

BuildNews BuildProgress::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  wake_pending_ = false;
  std::vector<std::string> lines;
  lines.swap(news_.lines);
  BuildNews taken = news_;  // without its lines: cheap
  taken.lines = std::move(lines);
  return taken;
}

bool BuildProgress::Ended() {
  std::lock_guard<std::mutex> lock(mutex_);
  return news_.ended;
}

BuildProgress& WindowBuildProgress() {
  static BuildProgress progress;
  return progress;
}
