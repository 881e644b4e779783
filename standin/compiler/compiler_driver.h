// One run of the compiler in compile or resident mode: read, parse, generate,
// then write purebasic.asm (-c), an executable (-e) or a resident (-r).
#ifndef QUILLON_STANDIN_COMPILER_COMPILER_DRIVER_H_
#define QUILLON_STANDIN_COMPILER_COMPILER_DRIVER_H_

#include <iosfwd>
#include <string>

#include "standin/compiler/command_line.h"

namespace pbc {

enum ExitCode {
  kExitOk = 0,
  kExitCompileError = 1,  // the source has an error ("Line N: ...")
  kExitUsage = 2,         // bad command line
  kExitToolError = 3,     // a file could not be written, fasm or the linker failed
};

// Runs the compile. Every message goes to `out` (the build tool reads the
// standard output only). On failure nothing is left at the requested
// purebasic.asm, executable or resident path.
// The banner names the installation's target.
int RunCompile(const Options& options, const std::string& installation, std::ostream& out);

}  // namespace pbc

#endif  // QUILLON_STANDIN_COMPILER_COMPILER_DRIVER_H_
