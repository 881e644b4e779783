// How far a long step is (procedures analysed, files assembled), for the
// window's progress bar, and the point where such a step looks whether the
// build should stop. Steps call StepCheckpoint in their loops; it is cheap.
#ifndef QUILLON_CORE_STEP_PROGRESS_H_
#define QUILLON_CORE_STEP_PROGRESS_H_

#include <cstddef>
#include <functional>

// Told `done` of `total` units of the running step. Called on the thread
// that runs the build, so an observer must hand over to its own thread.
using StepProgressObserver = std::function<void(size_t done, size_t total)>;

// Sets (or with nullptr removes) the one observer.
void SetStepProgressObserver(StepProgressObserver observer);

// Reports `done` of `total` to the observer, if any.
void ReportStepProgress(size_t done, size_t total);

// Reports as above, then returns true when a stop of the build was asked for
// (the step then returns kResultInterrupted at once).
bool StepCheckpoint(size_t done, size_t total);

#endif  // QUILLON_CORE_STEP_PROGRESS_H_
