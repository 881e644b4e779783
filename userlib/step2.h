// Step 2 of a user-library build: loads the compiler's assembly and runs the
// analysis and writer sub-steps in their fixed order.
#ifndef QUILLON_USERLIB_STEP2_H_
#define QUILLON_USERLIB_STEP2_H_

#include <cstdint>
#include "core/build.h"

// Returns 0 on success; 40 when the assembly's format line is for another
// processor than the installation (before anything else, the detail saying
// which is which); 16 when the source exports no procedure and 23 when
// a procedure needs the main program (both before any file is written; the
// detail says why); 17 when a function assembly file could not be created
// (the shared-code file is still written, no init function is); 39 when
// memory ran out, loading the assembly or later (the detail says why).
int32_t Quillon_Userlib_Step2(Build& build);

#endif  // QUILLON_USERLIB_STEP2_H_
