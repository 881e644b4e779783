// What a running build tells the window, handed from the build's thread to
// the window's: the step that runs, how far it is, the log lines as they are
// written, whether it waits for another build, and its end.
//
// The build's thread only stores what it is told and, when nothing of it is
// waiting to be taken yet, wakes the window's thread once (the GTK program
// puts an idle call on its main loop); the window's thread then takes all
// that arrived in one go. Nothing is polled: a build that says nothing costs
// the window nothing, and one that says much (a line for each of thousands
// of files) wakes it once for each batch it has not taken yet.
#ifndef QUILLON_GUI_BUILD_PROGRESS_H_
#define QUILLON_GUI_BUILD_PROGRESS_H_

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/build_observer.h"

struct StepShown {
  size_t index = 0;  // 0 for the first step
  size_t count = 0;  // 0 before the first step starts
  std::string name;  // the step's name, e.g. "preparation"
  int name_text = 0; // the language text of the name, 0 when it has none
  size_t done = 0;   // how far the step is: `done` of `total` units
  size_t total = 0;  // 0 while the step has said nothing of it
};

// What the window's thread takes: the lines since the last take, and the
// state of the build now.
struct BuildNews {
  std::vector<std::string> lines;
  StepShown step;
  // While the build waits for another build's lock: the holder's process
  // (0 when unknown) and the log's sentence; `waiting` false otherwise.
  bool waiting = false;
  int waiting_for = 0;
  std::string waiting_sentence;
  // Once the driver has said so, with the outcome.
  bool ended = false;
  int32_t result = 0;
};

class BuildProgress : public BuildObserver {
 public:
  // Window thread, before the build starts: forgets the previous build.
  // `wake` (may be null) is then called on the build's thread whenever news
  // arrive and the earlier ones have been taken.
  void Attach(void (*wake)());
  // Window thread, once the build's thread has returned: no more wake-ups.
  void Detach();

  // The build's thread.
  void OnStep(const StepReport& step) override;
  void OnStepUnits(size_t done, size_t total) override;
  void OnLogLine(const std::string& line) override;
  void OnWaiting(int holder, const std::string& sentence) override;
  void OnWaitOver() override;
  void OnEnd(int32_t result) override;

  // Window thread: the lines written since the last take and the state now;
  // news after this call wake the window again.
  BuildNews Take();
  // Window thread: whether the driver has said that the build ended.
  bool Ended();

 private:
  using Wake = void (*)();
  // With the lock held, after a change: the wake-up to call once the lock is
  // released, or null when the window has news it has not taken yet.
  Wake WakeToCall();
  // Applies `change` to the news under the lock, then wakes the window when
  // it has taken the news before.
  template <typename Change>
  void Tell(Change change);

  std::mutex mutex_;
  Wake wake_ = nullptr;
  bool wake_pending_ = false;
  BuildNews news_;
};

// The one instance the window uses.
BuildProgress& WindowBuildProgress();

#endif  // QUILLON_GUI_BUILD_PROGRESS_H_
