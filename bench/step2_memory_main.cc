// quillon_step2_memory: Step 2's peak memory on a generated assembly of
// about 50 MB, against the goal of 3 x the assembly + 50 MB.
//   quillon_step2_memory [--procedures N]  makes a scratch project, runs
//       Step 2 on it in a process of its own and prints the peak resident
//       size, "met" or "MISSED"; exit status 0 met, 3 missed, 1 failed.
//   quillon_step2_memory --run ROOT [--log]  runs Step 2 on the project
//       under ROOT (written by the first form), with the log file kept when
//       --log is given, and exits with 0 when it succeeded.
// Step 2 runs in a fresh process so that the peak is its own and not that
// of generating the assembly.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "bench/bench_support.h"
#include "bench/step2_project.h"
#include "core/build_log.h"
#include "userlib/step2.h"

namespace {

std::string OwnProgram(const char* argv0) {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return argv0;
  return std::string(path, static_cast<size_t>(length));
}

int RunStep2(const std::string& root, bool log_file) {
  Build build;
  bench::PrepareStep2Settings(build, root, log_file);
  const int32_t result = Quillon_Userlib_Step2(build);
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) std::printf("%s\n", line.c_str());
  }
  if (result != 0) std::printf("Step 2 ended with %d\n", static_cast<int>(result));
  return result == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--run") == 0) {
    return RunStep2(argv[2], argc == 4 && std::strcmp(argv[3], "--log") == 0);
  }
  size_t procedures = bench::kStep2MemoryProcedures;
  if (argc == 3 && std::strcmp(argv[1], "--procedures") == 0) {
    procedures = std::strtoul(argv[2], nullptr, 10);
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: %s [--procedures N] | --run ROOT [--log]\n", argv[0]);
    return 1;
  }
  const bench::Step2Memory measured = bench::MeasureStep2Memory(OwnProgram(argv[0]), procedures);
  if (!measured.error.empty()) {
    std::fprintf(stderr, "quillon_step2_memory: %s\n", measured.error.c_str());
    return 1;
  }
  const bench::Goal goal = bench::Step2MemoryGoal(measured);
  const bool met = bench::GoalMet(goal);
  std::printf("%s: %.1f MB for %zu procedures, %.1f MB of assembly; goal <= %.1f MB: %s\n", goal.name.c_str(),
              goal.measured, procedures, static_cast<double>(measured.assembly_bytes) / 1e6, goal.limit,
              met ? "met" : "MISSED");
  std::printf("  %s\n", goal.note.c_str());
  return met ? 0 : 3;
}
