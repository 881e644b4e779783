// The whole build beside what the machine allows: the same tools run by a
// minimal driver, side by side on every core (the parallel limit) and one
// after another; Step 3 beside a bare spawn loop; Step 4's growth; and the
// growth of the whole build. Each ratio is the median of paired rounds, so
// that a busy machine slows both sides of a pair alike.
#include <benchmark/benchmark.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "testing/files.h"
#include "bench/generated_assembly.h"
#include "core/build_log.h"
#include "core/build.h"
#include "core/result_codes.h"
#include "userlib/library_analysis.h"
#include "userlib/step2_data.h"
#include "userlib/link_check.h"
#include "userlib/step3.h"
#include "userlib/step4.h"

namespace {

constexpr int kRounds = 5;
constexpr double kLimitRatioGoal = 1.3;
constexpr double kStep3OverheadGoal = 1.1;
constexpr double kStep4GrowthGoal = 4.5;
constexpr double kOwnCpuGoal = 2.0;
// Step 4 takes milliseconds: its best of several runs, as for Step 2, is
// what the machine's other work disturbs least.
constexpr int kStep4Rounds = 7;

double Best(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

std::string Number(double value, int digits = 3) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

// The last line of a tool's output that is not blank, e.g. the compiler's
// own reason for a failure.
std::string LastLine(const std::string& output) {
  size_t end = output.find_last_not_of(" \n");
  if (end == std::string::npos) return "";
  const size_t start = output.rfind('\n', end);
  return output.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

// A scratch installation shared by every N, made once.
struct Installation {
  std::unique_ptr<qtest::ScratchDir> dir;
  std::string path;
  std::string skip;
};

const Installation& SharedInstallation() {
  static Installation inst = [] {
    Installation i;
    const std::string standin = QUILLON_STANDIN_DIR;
    if (access(QUILLON_BUILD_EXE, X_OK) != 0) {
      i.skip = "quillon-build is not built (" QUILLON_BUILD_EXE ")";
      return i;
    }
    if (access((standin + "/compilers/pbcompiler").c_str(), X_OK) != 0) {
      i.skip = "the stand-in compiler is not built (" + standin + "/compilers/pbcompiler)";
      return i;
    }
    i.dir = std::make_unique<qtest::ScratchDir>("quillon-bench-limits");
    i.path = i.dir->path() + "purebasic/";
    if (!i.dir->ok() || bench::RunQuietly({"/bin/sh", QUILLON_MAKE_INSTALLATION, i.path, standin}) != 0) {
      i.skip = "standin/make_installation.sh failed for " + standin;
    }
    return i;
  }();
  return inst;
}

// One generated source of N procedures with its project folder, built once
// by Quillon with the replay script kept: the driver runs the commands of
// that script, and the compiler's command that the log shows.
struct Project {
  std::unique_ptr<qtest::ScratchDir> dir;
  std::string source;
  std::string project;
  std::vector<std::string> compile;
  std::vector<std::vector<std::string>> fasm_runs;
  std::vector<std::vector<std::string>> after;  // the archiver, then the library maker
  std::string driver_project;       // the driver's copy of the project folder
  std::string driver_installation;  // and of the installation
  std::string skip;
};

std::vector<std::string> QuillonCommand(const Project& p, const Installation& inst) {
  return {QUILLON_BUILD_EXE, "userlib", p.source, "--purebasic", inst.path, "--project-dir", p.project,
          "--name", "BenchLib", "-q"};
}

Project& ProjectFor(size_t procedures) {
  static std::map<size_t, Project> projects;
  Project& p = projects[procedures];
  if (p.dir || !p.skip.empty()) return p;
  const Installation& inst = SharedInstallation();
  if (!inst.skip.empty()) {
    p.skip = inst.skip;
    return p;
  }
  p.dir = std::make_unique<qtest::ScratchDir>("quillon-bench-limits-project");
  p.source = p.dir->path() + "BenchLib.pb";
  p.project = p.dir->path() + "proj/";
  if (!bench::WriteWholeFile(p.source, bench::GenerateSource(procedures))) {
    p.skip = "cannot write " + p.source;
    return p;
  }
  std::vector<std::string> probe = QuillonCommand(p, inst);
  probe.push_back("--script");
  const bench::RunCost cost = bench::RunMeasured(probe, true, false);
  if (cost.exit_status != 0) {
    p.skip = "quillon-build failed at " + std::to_string(procedures) + " procedures (exit " +
             std::to_string(cost.exit_status) + "): " + LastLine(cost.output);
    return p;
  }
  // The driver works in folders of its own, a copy of the project and of the
  // installation, so that what it leaves never meets Quillon's next build.
  const std::string driver_install = p.dir->path() + "driver-purebasic/";
  const std::string driver_project = p.dir->path() + "driver-proj/";
  if (bench::RunQuietly({"/bin/sh", QUILLON_MAKE_INSTALLATION, driver_install, QUILLON_STANDIN_DIR}) != 0 ||
      bench::RunQuietly({"/bin/cp", "-R", p.project, driver_project}) != 0) {
    p.skip = "cannot copy the project and the installation for the driver";
    return p;
  }
  p.driver_project = driver_project;
  p.driver_installation = driver_install;
  auto moved = [&](std::string arg) {
    for (const auto& [from, to] : {std::pair{p.project, driver_project}, std::pair{inst.path, driver_install}}) {
      if (arg.rfind(from, 0) == 0) return to + arg.substr(from.size());
    }
    return arg;
  };
  // What Step 1 runs (in the project folder, with the installation named).
  p.compile = {driver_install + "compilers/pbcompiler", p.source, "-c", "-e", driver_project + "BenchLib"};
  for (std::vector<std::string>& command : bench::ReadScriptCommands(p.project + "BAT/Script.sh")) {
    for (std::string& arg : command) arg = moved(arg);
    const bool fasm = command[0].size() >= 4 && command[0].compare(command[0].size() - 4, 4, "fasm") == 0;
    (fasm ? p.fasm_runs : p.after).push_back(command);
  }
  if (p.fasm_runs.size() != procedures + 2 || p.after.size() != 2) {
    p.skip = "the replay script does not hold the expected commands";
  }
  return p;
}

// The tools of one build run by the minimal driver; false when one failed.
bool RunDriver(const Project& p, int jobs) {
  std::error_code ignored;
  std::filesystem::remove(p.driver_project + "LIB/BenchLib.a", ignored);
  const std::vector<std::string> env = {"PUREBASIC_HOME=" + p.driver_installation};
  return bench::RunSideBySide({p.compile}, 1, p.driver_project, env) && bench::RunSideBySide(p.fasm_runs, jobs) &&
         bench::RunSideBySide({p.after[0]}, 1) && bench::RunSideBySide({p.after[1]}, 1, "", env);
}

int Cores() {
  Build build;
  build.settings.jobs = 0;
  return Step3JobCount(build);
}

void RecordSkip(const std::string& name, const std::string& why) {
  bench::Goal goal;
  goal.name = name;
  goal.skipped = true;
  goal.note = why;
  bench::RecordGoal(goal);
}

// The whole Quillon build beside the minimal driver, side by side and one
// after another, in paired rounds.
void BM_BuildBesideTheLimit(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::string limit_row = "Whole " + std::to_string(n) + "-procedure build / parallel limit";
  const std::string sequential_row = "Whole " + std::to_string(n) + "-procedure build / sequential driver";
  const bool has_goal = n == 500 || n == 2000;
  Project& p = ProjectFor(n);
  if (!p.skip.empty()) {
    if (has_goal) {
      RecordSkip(limit_row, p.skip);
      RecordSkip(sequential_row, p.skip);
    }
    state.SkipWithError(("skipped: " + p.skip).c_str());
    return;
  }
  const Installation& inst = SharedInstallation();
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  const int cores = Cores();
  std::vector<double> quillon, limit, sequential, limit_ratio, sequential_ratio, driver_share;
  std::vector<double> quillon_cpu, driver_cpu, cpu_ratio;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      const bench::RunCost build = bench::RunMeasured(QuillonCommand(p, inst), true, false);
      if (build.exit_status != 0) {
        state.SkipWithError(("quillon-build failed: " + build.output).c_str());
        return;
      }
      double start = bench::NowSeconds();
      const double cpu_start = bench::ProcessCpuSeconds();
      if (!RunDriver(p, cores)) {
        state.SkipWithError("the minimal driver's tools failed");
        return;
      }
      const double parallel = bench::NowSeconds() - start;
      const double driver_own = bench::ProcessCpuSeconds() - cpu_start;
      const double quillon_own = build.total_cpu_seconds - build.children_cpu_seconds;
      driver_share.push_back(driver_own / parallel);
      quillon_cpu.push_back(quillon_own);
      driver_cpu.push_back(driver_own);
      cpu_ratio.push_back(quillon_own / driver_own);
      start = bench::NowSeconds();
      RunDriver(p, 1);
      const double one_by_one = bench::NowSeconds() - start;
      quillon.push_back(build.wall_seconds);
      limit.push_back(parallel);
      sequential.push_back(one_by_one);
      limit_ratio.push_back(build.wall_seconds / parallel);
      sequential_ratio.push_back(build.wall_seconds / one_by_one);
    }
    state.SetIterationTime(bench::Median(quillon));
  }
  const double wall = bench::Median(quillon);
  bench::SetResult("whole_build_" + std::to_string(n), wall);
  state.counters["quillon_s"] = wall;
  state.counters["limit_s"] = bench::Median(limit);
  state.counters["sequential_driver_s"] = bench::Median(sequential);
  state.counters["build/limit"] = bench::Median(limit_ratio);
  state.counters["build/sequential"] = bench::Median(sequential_ratio);
  state.counters["quillon_cpu_s"] = bench::Median(quillon_cpu);
  state.counters["driver_cpu_s"] = bench::Median(driver_cpu);
  const std::string note = "median of " + std::to_string(kRounds) + " paired rounds: Quillon " + Number(wall) +
                           " s, limit (" + std::to_string(cores) + " cores) " + Number(bench::Median(limit)) +
                           " s, one after another " + Number(bench::Median(sequential)) + " s";
  if (has_goal) {
    bench::Goal goal;
    goal.name = limit_row;
    goal.measured = bench::Median(limit_ratio);
    goal.limit = kLimitRatioGoal;
    goal.note = note;
    bench::RecordGoal(goal);
    bench::Goal cpu;
    cpu.name = "Quillon's own CPU / parallel limit driver's own CPU, " + std::to_string(n) + " procedures";
    cpu.measured = bench::Median(cpu_ratio);
    cpu.limit = kOwnCpuGoal;
    cpu.note = "median of " + std::to_string(kRounds) + " paired rounds: quillon-build " +
               Number(bench::Median(quillon_cpu)) + " s, driver " + Number(bench::Median(driver_cpu)) + " s";
    bench::RecordGoal(cpu);
    bench::Goal shown;
    shown.name = sequential_row;
    shown.measured = bench::Median(sequential_ratio);
    shown.shown_only = true;
    bench::RecordGoal(shown);
  }
  if (n == 500) {
    // What starting and reaping the same programs costs a driver that does
    // nothing else, against the same wall time: the floor under Quillon's
    // own share of a build.
    bench::Goal floor;
    floor.name = "Parallel limit driver's own CPU / wall time, 500 procedures";
    floor.measured = bench::Median(driver_share);
    floor.shown_only = true;
    floor.note = "bare posix_spawn + waitpid, " + std::to_string(cores) + " at once";
    bench::RecordGoal(floor);
  }
  double at1000 = 0, at4000 = 0;
  if (n == 4000 && bench::GetResult("whole_build_1000", &at1000) && bench::GetResult("whole_build_4000", &at4000)) {
    bench::Goal growth;
    growth.name = "Whole build growth 4000 / 1000 procedures";
    growth.measured = at4000 / at1000;
    growth.shown_only = true;
    growth.note = "1000: " + Number(at1000) + " s, 4000: " + Number(at4000) + " s";
    bench::RecordGoal(growth);
  }
}
BENCHMARK(BM_BuildBesideTheLimit)
    ->Arg(250)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// Step 3 in-process beside the same fasm runs by a bare spawn loop keeping as
// many going: what the runner and the scheduling cost per program.
// A build empties its object folder before Step 3 (Step 0 makes the work
// folders anew), so each side of a pair starts without the other's objects:
// replacing an object costs the file system more than writing a new one.
void RemoveObjects(const Project& p) { bench::EmptyFolder(p.driver_project + "OBJ"); }

double TimeStep3(const Project& p, int jobs) {
  Build build;
  build.settings.project_dir = p.driver_project;  // where the loop's runs work too
  DeriveWorkPaths(build.settings);
  build.settings.tools.fasm = p.fasm_runs[0][0];
  build.settings.jobs = jobs;
  // Step 3 ends with the link check, which reads every object: not part of
  // what the loop does. It is timed once more on its own and taken off
  // (without Step 2's symbol model it misses the runtime's symbols, so its
  // verdict is not the benchmark's).
  build.settings.tools.purebasic_dir = SharedInstallation().path;
  for (const std::vector<std::string>& run : p.fasm_runs) {
    const std::string& asm_file = run[1];
    const size_t slash = asm_file.rfind('/');
    Analysis(build).functions.AddLast().name = asm_file.substr(slash + 1, asm_file.size() - slash - 1 - 4);
  }
  const double start = bench::NowSeconds();
  const int32_t result = Quillon_Userlib_Step3(build);
  const double took = bench::NowSeconds() - start;
  const double check_start = bench::NowSeconds();
  Quillon_Userlib_Step3_CheckLinks(build);
  const double check = bench::NowSeconds() - check_start;
  return result == 0 || result == kResultSymbolUndefined ? took - check : -1;
}

void BM_Step3BesideASpawnLoop(benchmark::State& state) {
  const int jobs = static_cast<int>(state.range(0)) == 0 ? Cores() : static_cast<int>(state.range(0));
  const std::string row = "Step 3 / bare posix_spawn loop, " + std::to_string(jobs) + " at once";
  Project& p = ProjectFor(1000);
  if (!p.skip.empty()) {
    RecordSkip(row, p.skip);
    state.SkipWithError(("skipped: " + p.skip).c_str());
    return;
  }
  std::vector<double> ratios, step3, loop;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      RemoveObjects(p);
      const double quillon = TimeStep3(p, jobs);
      RemoveObjects(p);
      const double start = bench::NowSeconds();
      const bool ok = bench::RunSideBySide(p.fasm_runs, jobs);
      const double bare = bench::NowSeconds() - start;
      if (quillon < 0 || !ok) {
        state.SkipWithError("fasm failed");
        return;
      }
      step3.push_back(quillon);
      loop.push_back(bare);
      ratios.push_back(quillon / bare);
    }
    state.SetIterationTime(bench::Median(step3));
  }
  state.counters["step3_s"] = bench::Median(step3);
  state.counters["loop_s"] = bench::Median(loop);
  state.counters["ratio"] = bench::Median(ratios);
  bench::Goal goal;
  goal.name = row;
  goal.measured = bench::Median(ratios);
  goal.limit = kStep3OverheadGoal;
  goal.note = std::to_string(p.fasm_runs.size()) + " files: Step 3 " + Number(bench::Median(step3)) + " s, loop " +
              Number(bench::Median(loop)) + " s (median of " + std::to_string(kRounds) + " paired rounds)";
  bench::RecordGoal(goal);
}
BENCHMARK(BM_Step3BesideASpawnLoop)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// Step 4 on N + 2 fasm objects of the shape Step 3 makes, beside the
// archiver's "ar rvs" of the same objects that Step 4 used to run; the best
// of several runs of each.
struct ObjectSet {
  std::unique_ptr<qtest::ScratchDir> dir;
  std::string skip;
};

ObjectSet& ObjectsFor(size_t procedures) {
  static std::map<size_t, ObjectSet> sets;
  ObjectSet& set = sets[procedures];
  if (set.dir || !set.skip.empty()) return set;
  set.dir = std::make_unique<qtest::ScratchDir>("quillon-bench-step4");
  const std::string project = set.dir->path() + "proj/";
  for (const char* sub : {"ASM", "OBJ", "LIB"}) std::filesystem::create_directories(project + sub);
  std::vector<std::vector<std::string>> runs;
  for (size_t k = 0; k < procedures + 2; ++k) {
    const std::string name = "BenchLib_Function_" + std::to_string(k);
    const std::string source = project + "ASM/" + name + ".asm";
    std::string text = "format ELF\npublic PB_" + name + "\nextrn PB_Runtime\nsection '.text' executable\nPB_" +
                       name + ":\n";
    for (size_t i = 0; i < 20; ++i) text += "mov eax," + std::to_string(k + i) + "\nadd eax,[esp+4]\n";
    text += "call PB_Runtime\nret 8\n";
    bench::WriteWholeFile(source, text);
    runs.push_back({QUILLON_FASM_PROGRAM, source, project + "OBJ/" + name + ".o"});
  }
  if (!bench::RunSideBySide(runs, 6)) set.skip = "fasm failed on the generated objects";
  return set;
}

void BM_Step4(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  ObjectSet& set = ObjectsFor(n);
  if (!set.skip.empty()) {
    if (n == 4000) RecordSkip("Step 4 growth 4000 / 1000 objects", set.skip);
    state.SkipWithError(set.skip.c_str());
    return;
  }
  const std::string project = set.dir->path() + "proj/";
  std::vector<double> step4, ar;
  for (auto _ : state) {
    for (int round = 0; round < kStep4Rounds; ++round) {
      Build build;
      build.settings.library_name = "BenchLib";
      build.settings.project_dir = project;
      DeriveWorkPaths(build.settings);
      const double start = bench::NowSeconds();
      const int32_t result = Quillon_Userlib_Step4(build);
      step4.push_back(bench::NowSeconds() - start);
      if (result != 0) {
        state.SkipWithError(("Step 4 failed with " + std::to_string(result)).c_str());
        return;
      }
      std::vector<std::string> command = {"/usr/bin/ar", "rvs", set.dir->path() + "by-ar.a"};
      for (const std::string& name : ArchiveMemberNames(build.settings.obj_dir))
        command.push_back(build.settings.obj_dir + name);
      std::filesystem::remove(set.dir->path() + "by-ar.a");
      const double ar_start = bench::NowSeconds();
      bench::RunQuietly(command);
      ar.push_back(bench::NowSeconds() - ar_start);
    }
    state.SetIterationTime(Best(step4));
  }
  bench::SetResult("step4_" + std::to_string(n), Best(step4));
  bench::SetResult("ar_" + std::to_string(n), Best(ar));
  state.counters["step4_s"] = Best(step4);
  state.counters["ar_rvs_s"] = Best(ar);
  double at1000 = 0, at4000 = 0, ar1000 = 0, ar4000 = 0;
  if (n == 4000 && bench::GetResult("step4_1000", &at1000) && bench::GetResult("step4_4000", &at4000) &&
      bench::GetResult("ar_1000", &ar1000) && bench::GetResult("ar_4000", &ar4000)) {
    bench::Goal growth;
    growth.name = "Step 4 growth 4000 / 1000 objects";
    growth.measured = at4000 / at1000;
    growth.limit = kStep4GrowthGoal;
    growth.note = "Step 4: 1000: " + Number(at1000 * 1000, 1) + " ms, 4000: " + Number(at4000 * 1000, 1) +
                  " ms; ar rvs of the same objects: " + Number(ar1000 * 1000, 1) + " ms, " +
                  Number(ar4000 * 1000, 1) + " ms (growth " + Number(ar4000 / ar1000, 2) + ")";
    bench::RecordGoal(growth);
  }
}
BENCHMARK(BM_Step4)->Arg(250)->Arg(1000)->Arg(4000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
