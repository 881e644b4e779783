// A whole user-library build of a generated 500-procedure source through
// the headless command quillon-build and a scratch copy of the stand-in
// installation: Quillon's own CPU time beside its children's, the wall time
// and the peak memory.
#include <benchmark/benchmark.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/generated_assembly.h"

namespace {

// The goal names and the label in BM_WholeBuild spell these figures out as text (500, 3 x, 50 MB,
// 10%), so a change here has to be made there as well.
constexpr size_t kProcedures = 500;
constexpr double kOwnCpuShareGoal = 0.10;
constexpr double kMemoryFactorGoal = 3.0;
constexpr double kMemoryAllowanceBytes = 50e6;

bool IsExecutable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

// Gives -1 when the file cannot be examined, which sets that case apart from an empty file.
int64_t FileSize(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

// The three paths lie inside the folder that dir owns, so they are good only while dir lives. When
// skip is not empty, the members after the failed step may be unset.
struct BuildSetup {
  std::unique_ptr<bench::ScratchDir> dir;
  std::string installation;
  std::string source;
  std::string project;
  std::string skip;  // why the benchmark cannot run
};

// The trial build and the timed builds share this command, so what the trial proves holds for the
// same arguments, source and project folder.
std::vector<std::string> BuildCommand(const BuildSetup& s) {
  return {QUILLON_BUILD_EXE, "userlib", s.source, "--purebasic", s.installation, "--project-dir", s.project,
          "--name", "BenchLib", "-q"};
}

// The scratch installation and the source, and one build to see that the
// tools work (its cost is not counted).
const BuildSetup& Setup() {
  // Runs once, on the first call, and the folder stays until the program exits. Each step that
  // fails leaves its reason in skip and ends the preparation; the two tools are looked for first,
  // before anything is written.
  static BuildSetup setup = [] {
    BuildSetup s;
    const std::string standin = QUILLON_STANDIN_DIR;
    if (!IsExecutable(QUILLON_BUILD_EXE)) {
      s.skip = "quillon-build is not built (" QUILLON_BUILD_EXE ")";
      return s;
    }
    if (!IsExecutable(standin + "/compilers/pbcompiler")) {
      s.skip = "the stand-in compiler is not built (" + standin + "/compilers/pbcompiler)";
      return s;
    }
    s.dir = std::make_unique<bench::ScratchDir>("build");
    if (!s.dir->ok()) {
      s.skip = "cannot create a scratch folder under /tmp";
      return s;
    }
    s.installation = s.dir->path() + "purebasic/";
    s.source = s.dir->path() + "BenchLib.pb";
    s.project = s.dir->path() + "proj/";
    if (bench::RunQuietly({"/bin/sh", QUILLON_MAKE_INSTALLATION, s.installation, standin}) != 0) {
      s.skip = "standin/make_installation.sh failed for " + standin;
      return s;
    }
    if (!bench::WriteWholeFile(s.source, bench::GenerateSource(kProcedures))) {
      s.skip = "cannot write " + s.source;
      return s;
    }
    // The output is captured for the message below; memory is not sampled, as nothing is reported
    // of this run but its success. It also leaves the project folder filled, so the timed builds
    // do not start from an empty one.
    const bench::RunCost probe = bench::RunMeasured(BuildCommand(s), true, false);
    if (probe.exit_status != 0) {
      const std::string& out = probe.output;
      // Keeps the last 400 characters at most: 1000 characters are cut to those from position 600
      // on.
      s.skip = "quillon-build failed (exit " + std::to_string(probe.exit_status) + "): " +
               out.substr(out.size() > 400 ? out.size() - 400 : 0);
    }
    return s;
  }();
  return setup;
}

void BM_WholeBuild(benchmark::State& state) {
  const BuildSetup& s = Setup();
  // Both goals are still recorded, so that the table shows them as skipped with the reason instead
  // of leaving them out.
  if (!s.skip.empty()) {
    bench::Goal cpu;
    cpu.name = "Quillon's own CPU / wall time, 500-procedure build";
    cpu.skipped = true;
    cpu.note = s.skip;
    bench::RecordGoal(cpu);
    bench::Goal memory = cpu;
    memory.name = "Peak memory of a build / (3 x assembly + 50 MB)";
    bench::RecordGoal(memory);
    state.SkipWithError(("skipped: " + s.skip).c_str());
    return;
  }
  // Children of quillon-build that it leaves running (the compiler's standby
  // mode is told to end, not waited for) come to us, so that their time is
  // counted too.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  // Times are added up over the builds and divided later, while the two peaks keep the largest
  // value of any build.
  bench::RunCost sum;
  int64_t own_peak = 0;
  int64_t tree_peak = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    const bench::RunCost cost = bench::RunMeasured(BuildCommand(s), true, true);
    // The reported time is the program's own wall time. The wait for orphans inside RunMeasured,
    // up to 3 seconds, comes after that clock was read and does not count.
    state.SetIterationTime(cost.wall_seconds);
    if (cost.exit_status != 0) {
      state.SkipWithError(("quillon-build failed: " + cost.output).c_str());
      return;
    }
    sum.wall_seconds += cost.wall_seconds;
    sum.total_cpu_seconds += cost.total_cpu_seconds;
    sum.children_cpu_seconds += cost.children_cpu_seconds;
    sum.orphans_cpu_seconds += cost.orphans_cpu_seconds;
    sum.own_user_seconds += cost.own_user_seconds;
    sum.own_system_seconds += cost.own_system_seconds;
    own_peak = std::max(own_peak, cost.own_peak_rss_bytes);
    tree_peak = std::max(tree_peak, cost.tree_peak_rss_bytes);
    ++runs;
  }
  const double n = static_cast<double>(runs);
  const double wall = sum.wall_seconds / n;
  // With 4.0 s in total and 3.7 s for the children, 0.3 s is its own; against 5 s of wall time
  // that is a share of 0.06, within the goal of 0.10. The orphans are not part of the total, so
  // they are not subtracted here but added to the children below.
  const double own = (sum.total_cpu_seconds - sum.children_cpu_seconds) / n;
  const double children = sum.children_cpu_seconds / n + sum.orphans_cpu_seconds / n;
  // The builds share one project folder, so this is the size of the assembly as the last timed
  // build left it.
  const int64_t assembly = FileSize(s.project + "purebasic.asm");

  state.counters["procedures"] = static_cast<double>(kProcedures);
  state.counters["wall_s"] = wall;
  state.counters["quillon_cpu_s"] = own;
  state.counters["children_cpu_s"] = children;
  state.counters["quillon_user_s"] = sum.own_user_seconds / n;
  state.counters["quillon_sys_s"] = sum.own_system_seconds / n;
  state.counters["quillon_share"] = own / wall;
  state.counters["asm_MB"] = static_cast<double>(assembly) / 1e6;
  state.counters["quillon_peak_MB"] = static_cast<double>(own_peak) / 1e6;
  state.counters["tree_peak_MB"] = static_cast<double>(tree_peak) / 1e6;

  bench::Goal cpu;
  cpu.name = "Quillon's own CPU / wall time, 500-procedure build";
  cpu.measured = own / wall;
  cpu.limit = kOwnCpuShareGoal;
  cpu.note = "wall " + std::to_string(wall) + " s, quillon-build's own CPU " + std::to_string(own) + " s (user " +
             std::to_string(sum.own_user_seconds / n) + " s, kernel " + std::to_string(sum.own_system_seconds / n) +
             " s), its children's CPU " + std::to_string(children) + " s";
  bench::RecordGoal(cpu);

  // The same build with one fasm run at a time, as builds ran when this
  // share was first measured: the same work of Quillon's own against the
  // longer wall time of assembling one file after another.
  std::vector<std::string> one_at_a_time = BuildCommand(s);
  one_at_a_time.insert(one_at_a_time.end(), {"--jobs", "1"});
  double sequential_wall = 0;
  double sequential_own = 0;
  int sequential_runs = 0;
  // Counts only the runs that succeeded: when the third fails, the loop leaves sequential_runs at
  // 2 and the averages cover two. When the first fails, no goal is recorded.
  for (; sequential_runs < 3; ++sequential_runs) {
    const bench::RunCost cost = bench::RunMeasured(one_at_a_time, true, false);
    if (cost.exit_status != 0) break;
    sequential_wall += cost.wall_seconds;
    sequential_own += cost.total_cpu_seconds - cost.children_cpu_seconds;
  }
  if (sequential_runs > 0) {
    bench::Goal sequential;
    sequential.name = "Quillon's own CPU / wall time, 500 procedures, --jobs 1";
    // A ratio of two sums over the same runs, so the number of runs cancels out.
    sequential.measured = sequential_own / sequential_wall;
    sequential.shown_only = true;
    sequential.note = "wall " + std::to_string(sequential_wall / sequential_runs) + " s, quillon-build's own CPU " +
                      std::to_string(sequential_own / sequential_runs) + " s";
    bench::RecordGoal(sequential);
  }

  bench::Goal memory;
  memory.name = "Peak memory of a build / (3 x assembly + 50 MB)";
  // An assembly of 2 MB allows 3 * 2e6 + 50e6 = 56e6 bytes; a peak of 42e6 then measures 0.75
  // against the limit of 1. The peak is quillon-build's own, and the largest process of the build
  // appears only in the note.
  const double allowed = kMemoryFactorGoal * static_cast<double>(assembly) + kMemoryAllowanceBytes;
  memory.measured = static_cast<double>(own_peak) / allowed;
  memory.limit = 1.0;
  memory.note = "quillon-build's peak " + std::to_string(own_peak / 1000) + " kB (largest process of the build " +
                std::to_string(tree_peak / 1000) + " kB), assembly " + std::to_string(assembly / 1000) + " kB";
  bench::RecordGoal(memory);
  state.SetLabel(std::string(bench::GoalMet(cpu) ? "cpu<=10% met" : "cpu<=10% MISSED") +
                 (bench::GoalMet(memory) ? ", memory met" : ", memory MISSED"));
}
// Each iteration is a whole build, so the count is fixed instead of being left to the library's
// search for a long enough run.
BENCHMARK(BM_WholeBuild)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
