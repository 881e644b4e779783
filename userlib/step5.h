// Step 5 of a user-library build: the library maker turns the descriptor
// and the archive into the installed user library; then the compiler's
// standby mode is restarted so that it sees the new library.
#ifndef QUILLON_USERLIB_STEP5_H_
#define QUILLON_USERLIB_STEP5_H_

#include <cstdint>
#include <string>
#include "core/build.h"

// Returns 0 (also when run_library_maker is off: nothing runs), 25 when the
// library maker cannot be started, 26 when no non-empty library file arrived
// under the lower-case library name, 27 when renaming it to output_file
// failed, 28 when a standby restart did not see "READY".
int32_t Quillon_Userlib_Step5(Build& build);

// tools.purebasic_dir + "purelibraries/userlibraries/".
std::string UserLibraryDirectory(Build& build);

#endif  // QUILLON_USERLIB_STEP5_H_
