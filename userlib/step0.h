// Step 0 of a user-library build: removes what an earlier build of the same
// library left, creates the work folders, opens the log and compiles the
// register patterns that the function-file writer uses.
#ifndef QUILLON_USERLIB_STEP0_H_
#define QUILLON_USERLIB_STEP0_H_

#include <cstdint>
#include <string>

// Regular-expression slots of the register patterns (see core/regex_slots.h).
inline constexpr int kRegexSlotRegistersX = 0;  // eax, ebx, ecx, edx
inline constexpr int kRegexSlotRegistersP = 1;  // esp, ebp
inline constexpr int kRegexSlotRegistersI = 2;  // esi, edi

// Returns 0, or 1 (the installed library cannot be deleted, or the library
// or output name would reach outside the user-library folder), 2..5 (an old
// ASM/, BAT/, LIB/, OBJ/ folder cannot be removed), 6..11 (the project
// folder, BAT/, ASM/, LOGS/, LIB/, OBJ/ cannot be created).
int32_t Quillon_Userlib_Step0();

// The installed user library of the build: the installation's
// "purelibraries/userlibraries/" + sLibName in lower case (A to Z only).
std::string InstalledUserLibraryPath();

#endif  // QUILLON_USERLIB_STEP0_H_
