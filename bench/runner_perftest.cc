// The program runner: what one short program costs through it compared
// with a bare posix_spawn + wait, and what reading a talkative tool's two
// streams costs Quillon itself.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "testing/files.h"
#include "core/process.h"
#include "userlib/step3.h"

extern char** environ;

namespace {

constexpr int kRunsPerRound = 200;
constexpr int kRounds = 9;
constexpr int kLines = 100000;

// `runs` bare starts of `program`: posix_spawn, then waitpid; wall seconds.
double BareLoop(const std::string& program, int runs) {
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), nullptr};
  const double start = bench::NowSeconds();
  for (int i = 0; i < runs; ++i) {
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  return bench::NowSeconds() - start;
}

// The same starts through the runner, as Step 3 runs fasm: both streams
// captured, a waiting start, the streams collected, the handle released.
double RunnerLoop(const std::string& program, int runs) {
  const std::vector<std::string> no_arguments;
  const double start = bench::NowSeconds();
  for (int i = 0; i < runs; ++i) {
    Process* p = ProcessStart(program, no_arguments, "", kProgramOpen | kProgramRead | kProgramError | kProgramWait);
    if (p == nullptr) return -1;
    benchmark::DoNotOptimize(CollectOutputAndError(p));
    ProcessClose(p);
  }
  return bench::NowSeconds() - start;
}

void BM_RunnerOverheadAgainstBareSpawn(benchmark::State& state) {
  const std::string program = "/bin/true";
  std::vector<double> ratios;
  double bare_total = 0, runner_total = 0;
  for (auto _ : state) {
    ratios.clear();
    // Paired rounds, the order alternating, so that a slow moment of the
    // machine weighs on both sides alike.
    for (int round = 0; round < kRounds; ++round) {
      double bare, runner;
      if (round % 2 == 0) {
        bare = BareLoop(program, kRunsPerRound);
        runner = RunnerLoop(program, kRunsPerRound);
      } else {
        runner = RunnerLoop(program, kRunsPerRound);
        bare = BareLoop(program, kRunsPerRound);
      }
      if (bare <= 0 || runner <= 0) {
        state.SkipWithError("a program could not be started");
        return;
      }
      bare_total += bare;
      runner_total += runner;
      ratios.push_back(runner / bare);
    }
  }
  const double median = bench::Median(ratios);
  const double runs = static_cast<double>(state.iterations()) * kRounds * kRunsPerRound;
  state.counters["bare_us"] = bare_total / runs * 1e6;
  state.counters["runner_us"] = runner_total / runs * 1e6;
  state.counters["ratio"] = median;
  bench::Goal goal;
  goal.name = "Runner per-program time / bare posix_spawn + wait";
  goal.measured = median;
  goal.limit = 1.1;
  goal.unit = "x";
  goal.note = "median of " + std::to_string(kRounds) + " paired rounds of " + std::to_string(kRunsPerRound) +
              " runs of " + program + ", both streams captured as Step 3 runs fasm";
  bench::RecordGoal(goal);
  state.SetLabel(bench::GoalMet(goal) ? "<=1.1 met" : "<=1.1 MISSED");
}
BENCHMARK(BM_RunnerOverheadAgainstBareSpawn)->Unit(benchmark::kMillisecond)->Iterations(1);

// A tool writing kLines lines on each stream at once; Quillon's own CPU
// time for reading them line by line as Step 3 does, in a waiting start
// (everything held, then taken) and while the tool runs.
void ReadManyLines(benchmark::State& state, int options, const char* goal_name) {
  qtest::ScratchDir dir("quillon-bench-runner_lines");
  std::string lines;
  for (int i = 0; i < kLines; ++i) lines += "line " + std::to_string(i) + " of a talkative tool\n";
  if (!dir.ok() || !bench::WriteWholeFile(dir.path() + "lines.txt", lines)) {
    state.SkipWithError("no scratch folder");
    return;
  }
  const std::string file = dir.path() + "lines.txt";
  const std::vector<std::string> arguments = {"-c", "cat \"$0\" & cat \"$0\" >&2; wait", file};
  double cpu = 0;
  size_t read_bytes = 0;
  for (auto _ : state) {
    const double start = bench::ThreadCpuSeconds();
    Process* p = ProcessStart("/bin/sh", arguments, "", options);
    if (p == nullptr) {
      state.SkipWithError("sh could not be started");
      return;
    }
    const CollectedStreams streams = CollectOutputAndError(p);
    ProcessClose(p);
    cpu += bench::ThreadCpuSeconds() - start;
    read_bytes = streams.output.size() + streams.error.size();
  }
  const double per_run = cpu / static_cast<double>(state.iterations());
  state.counters["quillon_cpu_s"] = per_run;
  state.counters["MB_kept"] = static_cast<double>(read_bytes) / 1e6;
  bench::Goal goal;
  goal.name = goal_name;
  goal.measured = per_run;
  goal.limit = 0.5;  // "well under a second"; it was 16 s before reading became linear
  goal.unit = "s CPU";
  goal.note = std::to_string(kLines) + " lines on each of standard output and standard error";
  bench::RecordGoal(goal);
  state.SetLabel(bench::GoalMet(goal) ? "<=0.5 s met" : "<=0.5 s MISSED");
}

void BM_RunnerReadsManyLinesAfterAWaitingStart(benchmark::State& state) {
  ReadManyLines(state, kProgramOpen | kProgramRead | kProgramError | kProgramWait,
                "Runner: 100000 lines on both streams, waiting start");
}
BENCHMARK(BM_RunnerReadsManyLinesAfterAWaitingStart)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RunnerReadsManyLinesWhileTheToolRuns(benchmark::State& state) {
  ReadManyLines(state, kProgramOpen | kProgramRead | kProgramError,
                "Runner: 100000 lines on both streams, read while the tool runs");
}
BENCHMARK(BM_RunnerReadsManyLinesWhileTheToolRuns)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
