// Step 3 of a user-library build: one ELF object per entry of the function
// table, made by running fasm on the entry's assembly file.
#ifndef QUILLON_USERLIB_STEP3_H_
#define QUILLON_USERLIB_STEP3_H_

#include <cstdint>
#include <string>
#include "core/build.h"

struct Process;

// Assembles asm_dir + name + ".asm" into obj_dir + name + ".o" for
// every entry of the function table, with up to Step3JobCount() fasm runs side
// by side. Everything it leaves is what one run after another in list order
// would leave: the log and the replay script in list order, each file's
// lines together; the first failing entry in list order decides the result,
// no run of a later entry starts after it failed (one that failed only by
// leaving no object may let one start, which is stopped at once), runs of
// later entries still going are stopped, and no later entry's object is
// left. A file fails
// (18, its reason in build.error_detail) when fasm wrote error lines, did not
// end normally with status 0, or left no object or an empty one; 19 when
// fasm cannot be started; 38 when the build was cancelled; else 0.
int32_t Quillon_Userlib_Step3(Build& build);

// The number of fasm runs kept going side by side: build.settings.jobs when it is
// positive, else the number of processors this process may run on.
int Step3JobCount(Build& build);

// What a program wrote on its two streams: every line trimmed of blanks,
// blank lines dropped, each kept line as two blanks + line + "\n".
struct CollectedStreams {
  std::string output;
  std::string error;
};

// Reads standard output and standard error of `p` together until both have
// ended and the program has ended; a full error pipe is emptied while output
// is awaited. Reading a half-written output line waits for its end, so a
// program that stops mid-line to fill its error pipe is only safe when it was
// started with the wait option (the runner then drains both pipes itself).
CollectedStreams CollectOutputAndError(Process* p);

#endif  // QUILLON_USERLIB_STEP3_H_
