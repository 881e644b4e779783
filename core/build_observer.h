// What a running build tells the front end that shows it, through one
// channel: the step driver reports each step as it starts and, once, the
// end with the outcome; a long step says how far it is; the log passes on
// each line; the first step says when it waits for another build's lock and
// when that wait is over. No step reports which step it is: the driver
// alone knows the sequence, so any number of steps reads the same way.
//
// Every call comes on the build's thread (a worker thread for the window):
// an observer that shows them elsewhere hands them over to its own thread.
// After OnEnd nothing more comes for that build.
#ifndef QUILLON_CORE_BUILD_OBSERVER_H_
#define QUILLON_CORE_BUILD_OBSERVER_H_

#include <cstddef>
#include <cstdint>
#include <string>

// The step that starts: its place in the sequence and what it does.
struct StepReport {
  size_t index = 0;            // 0 for the first step
  size_t count = 0;            // how many steps the sequence has
  const char* name = nullptr;  // what it does, e.g. "preparation" (may be null)
  int32_t name_text = 0;       // the language text of that name (0: none)
};

class BuildObserver {
 public:
  virtual ~BuildObserver() = default;

  // The driver, before each step runs.
  virtual void OnStep(const StepReport& step) { (void)step; }
  // A long step: `done` of `total` units (files assembled, procedures
  // written) of the running step.
  virtual void OnStepUnits(size_t done, size_t total) {
    (void)done;
    (void)total;
  }
  // Every line meant for the log, as formatted for it, whether or not the
  // log is kept.
  virtual void OnLogLine(const std::string& line) { (void)line; }
  // The build waits for a lock another build holds: `holder` is that
  // build's process (0 when it cannot be told), `sentence` the line the log
  // has for it ("Waiting for the build of process N to end: ...").
  virtual void OnWaiting(int holder, const std::string& sentence) {
    (void)holder;
    (void)sentence;
  }
  // The lock waited for was taken: the step goes on.
  virtual void OnWaitOver() {}
  // The driver, last: the build has ended with `result` (its end actions
  // have run and its results are stored in the build).
  virtual void OnEnd(int32_t result) { (void)result; }
};

#endif  // QUILLON_CORE_BUILD_OBSERVER_H_
