// Step 6 of a user-library build: removes the work folders unless they are
// to be kept, finishes the log and the replay script, frees the register
// patterns of Step 0.
#ifndef QUILLON_USERLIB_STEP6_H_
#define QUILLON_USERLIB_STEP6_H_

#include <cstdint>
#include "core/build.h"

// Returns 0, or 29, 30, 31, 32 when removing ASM/, OBJ/, LIB/, BAT/ failed
// (the log is then left unfinished).
int32_t Quillon_Userlib_Step6(Build& build);

#endif  // QUILLON_USERLIB_STEP6_H_
