// The step driver: runs the seven steps of a user-library build or the three
// steps of a resident build, stopping at the first step that fails.
#ifndef QUILLON_CORE_STEP_DRIVER_H_
#define QUILLON_CORE_STEP_DRIVER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/build.h"
#include "core/progress_counter.h"

// A step returns 0 or less on success, a positive error code on failure.
using StepFunction = int32_t (*)(Build& build);

struct BuildStep {
  const char* label;  // the log label, e.g. "Quillon_Userlib_Step0()"
  StepFunction run;
  const char* name = nullptr;  // what it does, for progress displays, e.g. "preparation"
  int32_t name_text = 0;       // the language text of that name (0: none)
};

struct StepSequences {
  std::vector<BuildStep> userlib;   // BuildKind::kUserLibrary
  std::vector<BuildStep> resident;  // BuildKind::kResident
};

// Told before each step starts: its index in the sequence, the sequence's
// length and the step. Called on the thread that runs the build (a worker
// thread for the window), so an observer must hand over to its own thread.
using StepObserver = std::function<void(size_t index, size_t count, const BuildStep& step)>;

// Sets (or with nullptr removes) the one step observer.
void SetStepObserver(StepObserver observer);

// Registers an end action for `build`, which is running (see
// Build::end_actions). Called on the build's thread.
void AtBuildEnd(Build& build, BuildEndAction action);

// Runs the sequence chosen by the build's kind from `sequences`, then the
// end actions, stores the result in build.result and adds 8 to
// gStepProgress. Returns the result.
int32_t RunBuildSteps(Build& build, const StepSequences& sequences);

#endif  // QUILLON_CORE_STEP_DRIVER_H_
