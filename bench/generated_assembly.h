// Generated inputs for the benchmarks: a commented assembly in the shape the
// compiler writes it (header comments, extrn lines, the main program, one
// macro block per procedure, data and bss sections), the library files of a
// scratch installation whose catalogue knows the functions that assembly
// calls, and a PureBasic source of many procedures.
#ifndef QUILLON_BENCH_GENERATED_ASSEMBLY_H_
#define QUILLON_BENCH_GENERATED_ASSEMBLY_H_

#include <cstddef>
#include <string>
#include <vector>

namespace bench {

// The runtime functions the generated procedures call, and the library file
// that lists each of them (index i of one belongs to index i of the other).
const std::vector<std::string>& RuntimeFunctions();
const std::vector<std::string>& RuntimeLibraries();

// A commented assembly of `procedures` procedures. Procedure i (from 0) is
// "Func<i>", exported except every fourth one, takes two longs and has two
// locals, a counting loop with local labels, a call of procedure i - 1 (the
// first one calls the last), a string "_S<i+1>", a global "v_global<i % 64>"
// and a call of a runtime function.
std::string GenerateAssembly(size_t procedures);

// A commented assembly of `procedures` small procedures, about 280 bytes
// each: procedure i is "Small<i>", exported except every fourth one, takes
// one long, adds i and a global "v_global<i % 64>" to it and returns.
std::string GenerateSmallProcedureAssembly(size_t procedures);

// Writes the library files of a scratch installation under `purebasic_dir`
// (ending in "/"): purelibraries/ with `libraries` standard library files of
// `functions_per_library` functions each, and an empty userlibraries/ and
// linux/ folder. The runtime functions of RuntimeFunctions() are listed in
// their libraries, which are among the first files written. Returns false
// with `error` set when a file cannot be written.
bool WriteScratchLibraries(const std::string& purebasic_dir, size_t libraries, size_t functions_per_library,
                           std::string* error);

// The name of function `f` of generated library `lib` (as written by
// WriteScratchLibraries, runtime functions aside).
std::string GeneratedFunctionName(size_t lib, size_t f);

// A PureBasic source of `procedures` procedures for the stand-in compiler:
// each has two parameters, two locals, a loop, a call of the procedure
// before it, a string and a global.
std::string GenerateSource(size_t procedures);

}  // namespace bench

#endif  // QUILLON_BENCH_GENERATED_ASSEMBLY_H_
