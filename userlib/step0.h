// Step 0 of a user-library build: puts the installed library of an earlier
// build aside until the new one is installed, removes the work files an
// earlier build of the same library left, creates the work folders, opens the
// log and compiles the register patterns that the function-file writer uses.
#ifndef QUILLON_USERLIB_STEP0_H_
#define QUILLON_USERLIB_STEP0_H_

#include <cstdint>
#include <string>
#include "core/build.h"

// Regular-expression slots of the register patterns (see userlib/regex_slots.h).
inline constexpr int kRegexSlotRegistersX = 0;  // eax, ebx, ecx, edx
inline constexpr int kRegexSlotRegistersP = 1;  // esp, ebp
inline constexpr int kRegexSlotRegistersI = 2;  // esi, edi

// Returns 0, or 1 (the installed library cannot be put aside, or the library
// or output name would reach outside the user-library folder), 2..5 (an old
// ASM/, BAT/, LIB/, OBJ/ folder cannot be removed), 6..11 (the project
// folder, BAT/, ASM/, LOGS/, LIB/, OBJ/ cannot be created), 34 (a work folder
// is a link or not a folder), 35 (the project folder is not the user's own),
// 36 (the source lies in a work folder it would empty) or 37 (the library
// that a killed build left aside cannot be put back).
int32_t Quillon_Userlib_Step0(Build& build);

// The installed user library of the build: the installation's
// "purelibraries/userlibraries/" + library_name in lower case (A to Z only).
std::string InstalledUserLibraryPath(Build& build);

#endif  // QUILLON_USERLIB_STEP0_H_
