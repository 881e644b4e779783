// Step 3 of a user-library build: one ELF object per entry of the function
// table, made by running fasm on the entry's assembly file.
#ifndef QUILLON_USERLIB_STEP3_H_
#define QUILLON_USERLIB_STEP3_H_

#include <cstdint>
#include <string>

struct Process;

// Assembles sDirAsm + FuncName + ".asm" into sDirObj + FuncName + ".o" for
// every entry of LL_DLLFunctions in list order. The assembler's error output
// alone decides: returns 18 at the first entry that wrote error lines (they
// are left in gBuildErrorDetail), 19 when fasm cannot be started, else 0.
int32_t Quillon_Userlib_Step3();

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
