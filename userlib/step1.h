// Step 1 of a user-library build: runs the compiler on the source so that it
// leaves its commented assembly "purebasic.asm" in the project folder.
#ifndef QUILLON_USERLIB_STEP1_H_
#define QUILLON_USERLIB_STEP1_H_

#include <cstdint>
#include <string>
#include "core/build.h"

// Returns 0, or 12 (the source is not ".pb" or ".pbi" in any letter case),
// 13 (the compiler cannot be started, or a path holds a double quote and
// cannot be passed to it), 14 (exit code 0 without the success line), 15
// (non-zero exit code). Sets build.error_detail to the compiler's output.
int32_t Quillon_Userlib_Step1(Build& build);

// The options text of the compile: "-c ", "-u ", "-t ", "-i " as the
// switches ask, then "-e " and the quoted executable path.
std::string UserlibCompileOptions(Build& build, const std::string& executable);

#endif  // QUILLON_USERLIB_STEP1_H_
