// What a running build tells the window, handed from the build's thread to
// the window's: the step that runs, how far it is, and the log lines as they
// are written.
// The step driver's and the log's observers run on the build thread and
// only store here; the window's thread takes what arrived after each event
// and on its periodic wake-up.
#ifndef QUILLON_GUI_BUILD_PROGRESS_H_
#define QUILLON_GUI_BUILD_PROGRESS_H_

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

struct StepShown {
  size_t index = 0;  // 0 for the first step
  size_t count = 0;  // 0 before the first step starts
  std::string name;  // the step's name, e.g. "preparation"
  int name_text = 0; // the language text of the name, 0 when it has none
  size_t done = 0;   // how far the step is: `done` of `total` units
  size_t total = 0;  // 0 while the step has said nothing of it
};

class BuildProgress {
 public:
  // Window thread, before the build starts: forgets the previous build and
  // makes this object the step and log observer.
  void Attach();
  // Window thread, after the build has ended: removes the observers.
  void Detach();

  // Build thread.
  void OnStep(size_t index, size_t count, const char* name, int name_text = 0);
  void OnStepProgress(size_t done, size_t total);
  void OnLogLine(const std::string& line);

  // Window thread: the lines written since the last call, in order.
  std::vector<std::string> TakeLines();
  // Window thread: the step running now.
  StepShown CurrentStep();

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  StepShown step_;
};

// The one instance the window uses.
BuildProgress& WindowBuildProgress();

#endif  // QUILLON_GUI_BUILD_PROGRESS_H_
