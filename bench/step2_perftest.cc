// Step 2 as a whole (load, catalogue, declarations, clean-up, function
// files, init and shared code) on a generated assembly of N procedures,
// beside the time fasm takes for the files it wrote.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "testing/files.h"
#include "bench/step2_project.h"
#include "core/build_log.h"
#include "userlib/regex_slots.h"
#include "core/build.h"
#include "userlib/asm_reader.h"
#include "userlib/create_asm_files.h"
#include "userlib/extract_desc_info.h"
#include "userlib/function_catalogue.h"
#include "userlib/init_shared_code.h"
#include "userlib/remove_asm_code.h"
#include "userlib/step0.h"
#include "userlib/step2.h"
#include "userlib/library_analysis.h"
#include "userlib/step2_data.h"

namespace {

struct Step2Project {
  std::unique_ptr<qtest::ScratchDir> dir;
  size_t assembly_bytes = 0;
  std::string error;
};

// One project folder per N, kept for the whole run.
Step2Project& ProjectFor(size_t procedures) {
  static std::map<size_t, Step2Project> projects;
  Step2Project& p = projects[procedures];
  if (p.dir) return p;
  p.dir = std::make_unique<qtest::ScratchDir>("quillon-bench-step2");
  if (!p.dir->ok()) {
    p.error = "cannot create a scratch folder under /tmp";
    return p;
  }
  bench::WriteStep2Project(p.dir->path(), procedures, &p.assembly_bytes, &p.error);
  return p;
}

// The project of the benchmark's N with the settings in place, or nullptr
// (the benchmark then reports why it skipped).
Step2Project* BeginStep2Benchmark(Build& build, benchmark::State& state) {
  Step2Project& p = ProjectFor(static_cast<size_t>(state.range(0)));
  if (!p.error.empty()) {
    state.SkipWithError(p.error.c_str());
    return nullptr;
  }
  bench::PrepareStep2Settings(build, p.dir->path());
  return &p;
}

// Each run writes into a folder of its own, made before and removed after
// the timed runs: files deleted just before many are created make some file
// systems (ext4 without a journal) scan their recently freed inodes on every
// creation, a cost of the benchmark's own clean-up rather than of Step 2.
class RunFolders {
 public:
  ~RunFolders() { RemoveAll(); }
  void Next(Build& build) {
    build.settings.asm_dir = build.settings.project_dir + "ASM-" + std::to_string(folders_.size()) + "/";
    std::filesystem::create_directories(build.settings.asm_dir);
    folders_.push_back(build.settings.asm_dir);
  }
  void RemoveAll() {
    std::error_code ignored;
    for (const std::string& folder : folders_) std::filesystem::remove_all(folder, ignored);
    folders_.clear();
  }

 private:
  std::vector<std::string> folders_;
};

void ClearBuild(Build& build) {
  ResetAnalysis(build);
  build.log.lines().clear();
}

// Runs fasm over every file Step 2 wrote, one after the other as Step 3
// does; returns the seconds taken, or a negative value on a failure.
double TimeFasm(const Build& build, const std::string& dir_asm, const std::string& dir_obj,
                std::string* failed) {
  bench::EmptyFolder(dir_obj);
  const double start = bench::NowSeconds();
  for (const DLLFunction& f : Analysis(build).functions) {
    // The shared-code file always goes to the project's ASM/ folder.
    const std::string folder = f.return_type == "SharedCode" ? build.settings.project_dir + "ASM/" : dir_asm;
    const std::string source = folder + f.name + ".asm";
    if (bench::RunQuietly({QUILLON_FASM_PROGRAM, source, dir_obj + f.name + ".o"}) != 0) {
      *failed = source;
      return -1;
    }
  }
  return bench::NowSeconds() - start;
}

// What one run of Step 2 cost: wall time, and the CPU time of this thread
// (user + system), which a machine busy with other work inflates far less.
struct Cost {
  double wall = 0;
  double cpu = 0;
  double system = 0;
};

void BM_Step2(benchmark::State& state) {
  const size_t procedures = static_cast<size_t>(state.range(0));
  Build build;
  Step2Project* const project = BeginStep2Benchmark(build, state);
  if (project == nullptr) return;
  const Step2Project& p = *project;
  Cost sum;
  Cost best{1e30, 1e30, 0};
  int64_t runs = 0;
  RunFolders folders;
  for (auto _ : state) {
    ClearBuild(build);
    folders.Next(build);
    const double wall0 = bench::NowSeconds();
    const double cpu0 = bench::ThreadCpuSeconds();
    const double sys0 = bench::ThreadSystemSeconds();
    const int32_t result = Quillon_Userlib_Step2(build);
    const Cost run{bench::NowSeconds() - wall0, bench::ThreadCpuSeconds() - cpu0, bench::ThreadSystemSeconds() - sys0};
    state.SetIterationTime(run.wall);
    if (result != 0) {
      state.SkipWithError("Step 2 failed");
      break;
    }
    sum.wall += run.wall, sum.cpu += run.cpu, sum.system += run.system;
    if (run.wall < best.wall) best.wall = run.wall;
    if (run.cpu < best.cpu) best.cpu = run.cpu, best.system = run.system;
    ++runs;
  }
  if (runs == 0) return;

  // fasm once per N and run of the program, over the files of the last Step 2.
  const std::string fasm_key = "fasm/" + std::to_string(procedures);
  double fasm = 0;
  if (!bench::GetResult(fasm_key, &fasm)) {
    std::string failed;
    fasm = TimeFasm(build, build.settings.asm_dir, build.settings.obj_dir, &failed);
    if (fasm < 0) {
      state.SkipWithError(("fasm failed on " + failed).c_str());
      return;
    }
    bench::SetResult(fasm_key, fasm);
  }
  const double files = static_cast<double>(Analysis(build).functions.size());
  ClearBuild(build);
  RegexFreeAll();
  folders.RemoveAll();

  const double n = static_cast<double>(runs);
  // User-mode CPU, Quillon's own code without the kernel's file work. The
  // kernel splits a thread's time into user and system by sampling, so only
  // the mean over the runs is meaningful.
  const double user = (sum.cpu - sum.system) / n;
  state.counters["procedures"] = static_cast<double>(procedures);
  state.counters["asm_MB"] = static_cast<double>(p.assembly_bytes) / 1e6;
  state.counters["wall_ms"] = sum.wall / n * 1e3;
  state.counters["cpu_ms"] = sum.cpu / n * 1e3;
  state.counters["sys_ms"] = sum.system / n * 1e3;
  state.counters["best_wall_ms"] = best.wall * 1e3;
  state.counters["best_cpu_ms"] = best.cpu * 1e3;
  state.counters["user_ms"] = user * 1e3;
  state.counters["fasm_ms"] = fasm * 1e3;
  state.counters["files"] = files;
  state.counters["step2_per_fasm"] = best.wall / fasm;
  bench::SetResult("step2_cpu/" + std::to_string(procedures), best.cpu);
  double cpu_1000 = 0;
  bench::GetResult("step2_cpu/1000", &cpu_1000);
  bench::SetResult("step2_wall/" + std::to_string(procedures), best.wall);

  // Both sides as the build sees them: wall time, Step 2's best run against
  // fasm's one pass over the files.
  bench::Goal quarter;
  quarter.name = "Step 2 / fasm time, N = " + std::to_string(procedures);
  quarter.measured = best.wall / fasm;
  quarter.limit = 0.25;
  quarter.note = "Step 2 " + std::to_string(best.wall * 1e3) + " ms (best wall), fasm on its " +
                 std::to_string(static_cast<int>(files)) + " files " + std::to_string(fasm * 1e3) + " ms";
  bench::RecordGoal(quarter);
  std::string label = bench::GoalMet(quarter) ? "step2<=fasm/4 met" : "step2<=fasm/4 MISSED";

  bench::SetResult("step2_user/" + std::to_string(procedures), user);
  double wall_1000 = 0;
  double user_1000 = 0;
  if (procedures == 4000 && bench::GetResult("step2_wall/1000", &wall_1000) &&
      bench::GetResult("step2_user/1000", &user_1000)) {
    bench::Goal growth;
    growth.name = "Step 2 growth, time(4000) / time(1000)";
    growth.measured = best.wall / wall_1000;
    growth.limit = 4.5;
    growth.note = "best wall time of each N (linear growth gives 4); CPU time " + std::to_string(best.cpu / cpu_1000) +
                  ", of it in the kernel " + std::to_string(best.system * 1e3) + " ms at 4000";
    bench::RecordGoal(growth);
    bench::Goal user_growth = growth;
    user_growth.name = "Step 2 growth, user-mode CPU(4000) / (1000)";
    user_growth.measured = user / user_1000;
    user_growth.note = "Quillon's own code without the kernel's file work: " + std::to_string(user_1000 * 1e3) +
                       " ms and " + std::to_string(user * 1e3) + " ms (means)";
    bench::RecordGoal(user_growth);
    state.counters["growth_vs_1000"] = growth.measured;
    state.counters["user_growth_vs_1000"] = user_growth.measured;
    label += bench::GoalMet(growth) ? ", linear met" : ", linear MISSED";
  }
  state.SetLabel(label);
}

BENCHMARK(BM_Step2)->Arg(250)->Arg(1000)->Arg(4000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The same sub-steps in the same order, each timed on its own (milliseconds
// per run in the counters), to show which one grows when the whole does.
void BM_Step2SubSteps(benchmark::State& state) {
  Build build;
  if (BeginStep2Benchmark(build, state) == nullptr) return;
  struct Part {
    const char* name;
    double seconds = 0;
  };
  Part parts[] = {{"load"}, {"catalogue"}, {"declarations"}, {"cleanup"}, {"files"}, {"init"}, {"shared"}};
  RunFolders folders;
  for (auto _ : state) {
    ClearBuild(build);
    folders.Next(build);
    double total = 0;
    int32_t files = 0;
    auto timed = [&](Part& part, auto&& run) {
      const double start = bench::NowSeconds();
      run();
      const double took = bench::NowSeconds() - start;
      part.seconds += took;
      total += took;
    };
    timed(parts[0], [&] { Quillon_Userlib_Step2_LoadASM(build); });
    timed(parts[1], [&] { Quillon_Userlib_Step2_CreateFunctionsList(build); });
    timed(parts[2], [&] { Quillon_Userlib_Step2_ExtractDescInfo(build); });
    timed(parts[3], [&] { Quillon_Userlib_Step2_RemoveASMCode(build); });
    timed(parts[4], [&] { files = Quillon_Userlib_Step2_CreateASMFiles(build); });
    timed(parts[5], [&] {
      if (files == 0) Quillon_Userlib_Step2_InitFunction(build);
    });
    timed(parts[6], [&] { Quillon_Userlib_Step2_SharedCode(build); });
    state.SetIterationTime(total);
  }
  for (const Part& part : parts) {
    state.counters[std::string(part.name) + "_ms"] = part.seconds * 1e3 / static_cast<double>(state.iterations());
  }
  ClearBuild(build);
  RegexFreeAll();
}
BENCHMARK(BM_Step2SubSteps)->Arg(1000)->Arg(4000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
