// How far a long step is (procedures written, files assembled), for the
// window's progress bar, and the point where such a step looks whether the
// build should stop. Steps call StepCheckpoint in their loops; it is cheap.
// It says how far the running step is, never which step runs: that is the
// step driver's to say.
#ifndef QUILLON_CORE_STEP_PROGRESS_H_
#define QUILLON_CORE_STEP_PROGRESS_H_

#include <cstddef>

struct Build;

// Tells the build's observer, if any, that `done` of `total` units of the
// running step are done.
void ReportStepProgress(Build& build, size_t done, size_t total);

// Reports as above, then returns true when a stop of the build was asked for
// (the step then returns kResultInterrupted at once).
bool StepCheckpoint(Build& build, size_t done, size_t total);

#endif  // QUILLON_CORE_STEP_PROGRESS_H_
