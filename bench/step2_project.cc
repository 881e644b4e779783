#include "bench/step2_project.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "bench/bench_support.h"
#include "testing/files.h"
#include "bench/generated_assembly.h"
#include "userlib/regex_slots.h"
#include "core/build.h"
#include "userlib/step0.h"

namespace bench {

bool WriteStep2Project(const std::string& root, size_t procedures, size_t* assembly_bytes, std::string* error) {
  if (!WriteScratchLibraries(root + "purebasic/", kStep2InstallationLibraries, kStep2FunctionsPerLibrary, error)) {
    return false;
  }
  const std::string project = root + "proj/";
  std::error_code failed;
  std::filesystem::create_directories(project + "ASM", failed);
  // Skipped after a failed first call, since a second call would overwrite the error code that the
  // message below reports.
  if (!failed) std::filesystem::create_directories(project + "OBJ", failed);
  if (failed) {
    *error = "cannot create the work folders under " + project + ": " + failed.message();
    return false;
  }
  const std::string assembly = GenerateAssembly(procedures);
  *assembly_bytes = assembly.size();
  if (!WriteWholeFile(project + "purebasic.asm", assembly)) {
    *error = "cannot write " + project + "purebasic.asm";
    return false;
  }
  return true;
}

void PrepareStep2Settings(Build& build, const std::string& root, bool log_file) {
  build.settings.library_name = "Bench Lib";
  build.settings.output_file = build.settings.library_name;
  build.settings.project_dir = root + "proj/";
  DeriveWorkPaths(build.settings);
  build.settings.write_log = log_file;
  build.settings.tools.purebasic_dir = root + "purebasic/";
  RegexCreate(kRegexSlotRegistersX, "^((?i)e)[a-z]{1}x");
  RegexCreate(kRegexSlotRegistersP, "^((?i)e)[a-z]{1}p");
  RegexCreate(kRegexSlotRegistersI, "^((?i)e)[a-z]{1}i");
}

Step2Memory MeasureStep2Memory(const std::string& program, size_t procedures) {
  Step2Memory measured;
  qtest::ScratchDir dir("quillon-bench-step2-memory");
  if (!dir.ok()) {
    measured.error = "cannot create a scratch folder";
    return measured;
  }
  if (!WriteStep2Project(dir.path(), procedures, &measured.assembly_bytes, &measured.error)) return measured;
  for (const bool log_file : {false, true}) {
    std::vector<std::string> command = {program, "--run", dir.path()};
    if (log_file) command.push_back("--log");
    const RunCost cost = RunMeasured(command, true, false);
    if (cost.exit_status != 0) {
      measured.error = program + " --run ended with " + std::to_string(cost.exit_status) + ": " + cost.output;
      return measured;
    }
    // The program's own high-water mark, as it prints it: the account wait4
    // gives also holds the peak of the process that started it (a spawned
    // child takes over its parent's memory until it executes), which in the
    // benchmark program is far larger after the other benchmarks.
    const size_t at = cost.output.find("VmHWM:");
    if (at == std::string::npos) {
      measured.error = program + " --run did not tell its peak memory: " + cost.output;
      return measured;
    }
    (log_file ? measured.peak_with_log_bytes : measured.peak_bytes) =
        std::strtoll(cost.output.c_str() + at + 6, nullptr, 10) * 1024;
    if (!log_file) measured.seconds = cost.wall_seconds;
  }
  return measured;
}

Goal Step2MemoryGoal(const Step2Memory& measured) {
  const double input_mb = static_cast<double>(measured.assembly_bytes) / 1e6;
  Goal goal;
  // Adding 0.5 before the cast rounds to the nearest whole number: 49.6 becomes 50.
  goal.name = "Step 2 peak memory on a " + std::to_string(static_cast<int>(input_mb + 0.5)) + " MB assembly";
  // The goal holds for a build with the log file kept and for one without.
  goal.measured = static_cast<double>(std::max(measured.peak_bytes, measured.peak_with_log_bytes)) / 1e6;
  // Megabytes are 10^6 bytes on both sides; a 50 MB assembly allows 200 MB.
  goal.limit = 3 * input_mb + 50;
  goal.unit = "MB";
  char note[200];
  std::snprintf(note, sizeof note,
                "peak resident size of a process that runs Step 2 alone (wait4), %.1f s: %.1f MB without the "
                "log file, %.1f MB with it",
                measured.seconds, static_cast<double>(measured.peak_bytes) / 1e6,
                static_cast<double>(measured.peak_with_log_bytes) / 1e6);
  goal.note = note;
  return goal;
}

}  // namespace bench
