// Step 2's peak memory on an assembly of about 50 MB (see
// step2_memory_main.cc), entered in the table of goals.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "bench/step2_project.h"

namespace {

void BM_Step2PeakMemory(benchmark::State& state) {
  bench::Step2Memory measured;
  for (auto _ : state) {
    measured = bench::MeasureStep2Memory(QUILLON_STEP2_MEMORY_PROGRAM, bench::kStep2MemoryProcedures);
    if (!measured.error.empty()) {
      state.SkipWithError(measured.error.c_str());
      return;
    }
    state.SetIterationTime(measured.seconds);
  }
  const bench::Goal goal = bench::Step2MemoryGoal(measured);
  bench::RecordGoal(goal);
  state.counters["asm_MB"] = static_cast<double>(measured.assembly_bytes) / 1e6;
  state.counters["peak_MB"] = goal.measured;
  state.counters["goal_MB"] = goal.limit;
  state.SetLabel(bench::GoalMet(goal) ? "memory met" : "memory MISSED");
}
BENCHMARK(BM_Step2PeakMemory)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
