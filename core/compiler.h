// The interface to the installed PureBasic compiler: finding the
// installation, the environment a compile hands to the compiler, one compile
// call with its collected output, and the compiler's standby mode.
#ifndef QUILLON_CORE_COMPILER_H_
#define QUILLON_CORE_COMPILER_H_

#include <cstdint>
#include <string>

#include "core/build.h"
#include "core/process.h"

// The line by which the compiler reports a successful compile.
inline constexpr char kCompileSuccessLine[] = "- Feel the ..PuRe.. Power -";

// The installation directory ending in "/", or empty text: the parent of the
// folder in which "which pbcompiler" finds the compiler (found with Quillon's
// own PATH), else the variable PUREBASIC_HOME when it is set and not empty.
std::string FindPureBasicPath();

// The variables handed to the compiler and the library maker (only to their
// processes): PUREBASIC_HOME set
// to tools.purebasic_dir, and PATH as Quillon has it + ":" + tools.purebasic_dir +
// "/compilers". Quillon's own environment is never changed, so PATH does not
// grow with every build and a resident build on its worker thread never
// races the window's thread reading the environment.
EnvironmentOverrides CompileEnvironment(Build& build);

// What one compile call gave.
struct CompileOutcome {
  bool started = false;
  int start_error = 0;  // when not started: ProcessLastStartError
  std::string output;  // every line followed by a carriage return (byte 13)
  int exit_code = -1;
  // Memory ran out while holding the compiler's output (one huge line, say):
  // `output` is empty and the compiler was stopped.
  bool out_of_memory = false;
};

// Runs tools.compiler with the parameter text: the quoted source_file, a
// blank, `options` (working directory project_dir, the compile environment,
// standard output read). Logs "From > " + project_dir and the command line to
// the log; the replay script also receives the command when `command_targets`
// holds it. Reads the output to its end, takes the exit code and releases the
// process.
CompileOutcome RunCompile(Build& build, const std::string& options, int32_t command_targets);

// The log line of a failed compile, before the compiler's output lines: the
// French compiler-failure message ending in `code` (-2 missing success text,
// -3 non-zero exit code).
std::string CompileFailureEntry(int code);

// Logs why `path` cannot be passed to the compiler (see IsQuotablePath).
// Returns false for such a path, true when it can be passed.
bool CheckQuotableForCompiler(Build& build, const std::string& what, const std::string& path);

// Starts the compiler in standby mode ("-sb") and waits for its line
// "READY". Returns 1 with the handle in build.standby_compiler; 0 when the start
// failed, the compiler ended first, or no "READY" came within the time limit
// (30 seconds; the compiler is then stopped with its process group). On 0
// the handle is released and build.standby_compiler is none.
int CompilerStandbyStart(Build& build);

// Writes "END" to the standby compiler, gives it a few seconds to end (it
// normally ends at once) and stops it with everything it started when it
// has not, releases the handle and sets build.standby_compiler to none. Returns 1.
int CompilerStandbyStop(Build& build);

// The time CompilerStandbyStart waits for "READY" (30000 by default), so that
// tests of a compiler that never answers finish quickly.
void SetCompilerStandbyTimeoutForTesting(int milliseconds);

// The time CompilerStandbyStop gives the compiler to end after END (3000 by
// default).
void SetCompilerStandbyEndGraceForTesting(int milliseconds);

#endif  // QUILLON_CORE_COMPILER_H_
