// The step driver: runs the seven steps of a user-library build or the three
// steps of a resident build, stopping at the first step that fails.
#ifndef QUILLON_CORE_STEP_DRIVER_H_
#define QUILLON_CORE_STEP_DRIVER_H_

#include <cstdint>
#include <vector>

// A step returns 0 or less on success, a positive error code on failure.
using StepFunction = int32_t (*)();

struct BuildStep {
  const char* label;  // the log label, e.g. "Quillon_Userlib_Step0()"
  StepFunction run;
};

struct StepSequences {
  std::vector<BuildStep> userlib;   // bTypeOutput 0
  std::vector<BuildStep> resident;  // bTypeOutput 1
};

// Runs the sequence chosen by gProject.bTypeOutput from `sequences`, stores
// the result in gBuildResult and adds 8 to gStepProgress. Returns 0.
int32_t RunBuildSteps(const StepSequences& sequences);

// The run-state reset a front end performs after filling the settings and
// before starting the driver. `clear_view` empties the build-log view of the
// panel being built; `clear_lists` empties the lists that Step 2 fills (either
// may be null). A log or script file that a failed build left open is closed.
void ResetRunState(void (*clear_view)(), void (*clear_lists)());

#endif  // QUILLON_CORE_STEP_DRIVER_H_
