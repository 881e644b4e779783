// The three steps of a resident build: preparation, compiling the resident
// into the installation's resident folder, and clean-up.
#ifndef QUILLON_RESIDENT_RESIDENT_STEPS_H_
#define QUILLON_RESIDENT_RESIDENT_STEPS_H_

#include <cstdint>
#include <string>

#include "core/build.h"

// The resident file of the build: tools.purebasic_dir + "residents/" +
// "unicode/" for a Unicode build + output_file.
std::string ResidentPath(Build& build);

// Returns 0, or 1 (the earlier resident cannot be put aside, or the output
// name would reach outside the resident folder), 3 (the old BAT/ cannot be
// removed), 6, 7, 9 (the project folder, BAT/, LOGS/ cannot be created), 34
// (BAT/ or LOGS/ is a link or not a folder), 35 (the project folder is not
// the user's own), 36 (the source lies in BAT/) or 37 (the resident that a
// killed build left aside cannot be put back). The earlier resident stays
// aside until Step 1 has made the new one and is put back otherwise.
int32_t Quillon_Resident_Step0(Build& build);

// Returns 0, or 13 (the compiler cannot be started, or a path holds a double
// quote and cannot be passed to it), 14 (exit code 0 but "Resident" or
// "created" missing from the output), 15 (non-zero exit code).
int32_t Quillon_Resident_Step1(Build& build);

// Returns 0, or 32 (BAT/ cannot be removed).
int32_t Quillon_Resident_Step2(Build& build);

// The options text of the resident compile: "-r ", "-u ", "-i " as the
// switches ask, then the quoted resident path.
std::string ResidentCompileOptions(Build& build);

#endif  // QUILLON_RESIDENT_RESIDENT_STEPS_H_
