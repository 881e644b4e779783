// The init-function and shared-code sub-steps of Step 2.
#ifndef QUILLON_USERLIB_INIT_SHARED_CODE_H_
#define QUILLON_USERLIB_INIT_SHARED_CODE_H_

#include <cstdint>

#include "core/build.h"

// Generates the library's init function file and entry. Returns 0, or 17
// when the file cannot be written (the cause logged, and a full disk in the
// build's detail).
int32_t Quillon_Userlib_Step2_InitFunction(Build& build);

// Cuts the shared data out of the assembly into <prefix>_Shared.asm. Returns
// 0, or 17 as the init function does.
int32_t Quillon_Userlib_Step2_SharedCode(Build& build);

#endif  // QUILLON_USERLIB_INIT_SHARED_CODE_H_
