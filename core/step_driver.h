// The step driver: runs the seven steps of a user-library build or the three
// steps of a resident build, stopping at the first step that fails, and
// tells the build's observer of each step and of the end.
#ifndef QUILLON_CORE_STEP_DRIVER_H_
#define QUILLON_CORE_STEP_DRIVER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/build.h"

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

// Registers an end action for `build`, which is running (see
// Build::end_actions). Called on the build's thread.
void AtBuildEnd(Build& build, BuildEndAction action);

// Runs the sequence chosen by the build's kind from `sequences`, telling
// build.observer of each step before it runs, then the end actions; stores
// the result in build.result and, as its last action on the build, tells
// the observer of the end. Returns the result.
int32_t RunBuildSteps(Build& build, const StepSequences& sequences);

#endif  // QUILLON_CORE_STEP_DRIVER_H_
