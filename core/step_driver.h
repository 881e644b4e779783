// The step driver: runs the seven steps of a user-library build or the three
// steps of a resident build, stopping at the first step that fails.
#ifndef QUILLON_CORE_STEP_DRIVER_H_
#define QUILLON_CORE_STEP_DRIVER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// A step returns 0 or less on success, a positive error code on failure.
using StepFunction = int32_t (*)();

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

// Something a step leaves to be done when the build is over, whichever way it
// ends (its last step, a failing step, a cancel): called with the build's
// result, it returns the result to keep, which may be a failure of its own.
using BuildEndAction = std::function<int32_t(int32_t result)>;

// Registers an end action for the build that is running. RunBuildSteps
// forgets every action when a build starts and runs them, the last
// registered first, after the build's last step and before it stores the
// result. Called on the build's thread.
void AtBuildEnd(BuildEndAction action);

// Runs the sequence chosen by gSettings.kind from `sequences`, then the
// end actions, stores the result in gBuildResult and adds 8 to gStepProgress.
// Returns 0.
int32_t RunBuildSteps(const StepSequences& sequences);

// The run-state reset a front end performs after filling the settings and
// before starting the driver. `clear_view` empties the build-log view of the
// panel being built; `clear_lists` empties the lists that Step 2 fills (either
// may be null). A log or script file that a failed build left open is closed.
void ResetRunState(void (*clear_view)(), void (*clear_lists)());

#endif  // QUILLON_CORE_STEP_DRIVER_H_
