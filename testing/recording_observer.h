// A build observer that writes down what a build tells it, for tests that
// check what the step driver, the steps and the lock report. Safe to be told
// from the build's thread while a test reads it (through Events()).
#ifndef QUILLON_TESTING_RECORDING_OBSERVER_H_
#define QUILLON_TESTING_RECORDING_OBSERVER_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/build_observer.h"

namespace qtest {

class RecordingObserver : public BuildObserver {
 public:
  // Each report as one line: "step 2/7 compiling to assembly",
  // "units 3/12", "waiting for <pid>: <sentence>", "wait over", "end 14". Log lines are
  // kept apart (Lines()), as builds write many.
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // Only the step reports, in order: "1/7", "2/7", ...
  std::vector<std::string> Steps() {
    std::lock_guard<std::mutex> lock(mutex_);
    return steps_;
  }
  // How many ends were reported, and the result of the last one.
  int Ends() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ends_;
  }
  int32_t Result() {
    std::lock_guard<std::mutex> lock(mutex_);
    return result_;
  }
  // Waits until `count` ends were reported; false after `seconds`.
  bool WaitForEnd(double seconds = 60.0, int count = 1) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return ends_ >= count; });
  }
  // Waits until a report starting with `prefix` was made.
  bool WaitForEvent(const std::string& prefix, double seconds = 60.0) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
      for (const std::string& event : events_) {
        if (event.compare(0, prefix.size(), prefix) == 0) return true;
      }
      return false;
    });
  }

  void OnStep(const StepReport& step) override {
    const std::string place = std::to_string(step.index + 1) + "/" + std::to_string(step.count);
    std::lock_guard<std::mutex> lock(mutex_);
    steps_.push_back(place);
    Add("step " + place + " " + (step.name != nullptr ? step.name : ""));
  }
  void OnStepUnits(size_t done, size_t total) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Add("units " + std::to_string(done) + "/" + std::to_string(total));
  }
  void OnLogLine(const std::string& line) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
  }
  void OnWaiting(int holder, const std::string& sentence) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Add("waiting for " + std::to_string(holder) + ": " + sentence);
  }
  void OnWaitOver() override {
    std::lock_guard<std::mutex> lock(mutex_);
    Add("wait over");
  }
  void OnEnd(int32_t result) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++ends_;
    result_ = result;
    Add("end " + std::to_string(result));
  }

 private:
  void Add(std::string event) {
    events_.push_back(std::move(event));
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_, lines_, steps_;
  int ends_ = 0;
  int32_t result_ = -1;
};

}  // namespace qtest

#endif  // QUILLON_TESTING_RECORDING_OBSERVER_H_
