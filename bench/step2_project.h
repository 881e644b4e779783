// A scratch project for running Step 2 outside a build: an installation of
// generated library files and a project folder holding a generated
// assembly, and the settings that the build start and Step 0 would leave.
#ifndef QUILLON_BENCH_STEP2_PROJECT_H_
#define QUILLON_BENCH_STEP2_PROJECT_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "bench/bench_support.h"
#include "core/build.h"

namespace bench {

// The installation Step 2 reads its catalogue from: as many library files
// as a full PureBasic installation brings, of 100 functions each.
inline constexpr size_t kStep2InstallationLibraries = 60;
inline constexpr size_t kStep2FunctionsPerLibrary = 100;

// Writes under `root` (ending in "/") the installation "purebasic/" and the
// project "proj/" with its ASM/ and OBJ/ folders and a generated
// "purebasic.asm" of `procedures` procedures, whose size goes to
// `assembly_bytes`. False with `error` set when something cannot be written.
bool WriteStep2Project(const std::string& root, size_t procedures, size_t* assembly_bytes, std::string* error);

// Sets the settings for a Step 2 run on the project under `root`: library
// "Bench Lib", the work paths, the log file on or off, the installation and
// the register patterns.
void PrepareStep2Settings(Build& build, const std::string& root, bool log_file = true);

// Step 2's peak memory, measured by running `program` (quillon_step2_memory)
// as "--run ROOT" in a process of its own on a project of `procedures`
// procedures: the child's peak resident size as wait4 reports it, with the
// build's default settings (no log file) and once more with the log file
// kept (whose lines the build holds in memory until its end).
struct Step2Memory {
  std::string error;  // empty when measured
  size_t assembly_bytes = 0;
  int64_t peak_bytes = 0;
  int64_t peak_with_log_bytes = 0;
  double seconds = 0;
};
Step2Memory MeasureStep2Memory(const std::string& program, size_t procedures);

// The goal of the measure: at most 3 x the assembly + 50 MB, in MB.
Goal Step2MemoryGoal(const Step2Memory& measured);

// The number of procedures whose generated assembly is about 50 MB.
inline constexpr size_t kStep2MemoryProcedures = 57500;

}  // namespace bench

#endif  // QUILLON_BENCH_STEP2_PROJECT_H_
