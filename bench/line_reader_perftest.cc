// The line reader over a 50 MB assembly: the text form ReadASMLine and the
// form that hands out views into the block, with which the two main scans of
// Step 2 walk the assembly.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_support.h"
#include "bench/generated_assembly.h"
#include "userlib/asm_reader.h"

namespace {

constexpr size_t kTargetBytes = 50u * 1000u * 1000u;
constexpr double kGoalBytesPerSecond = 1e9;

const std::string& LargeAssembly() {
  static const std::string text = [] {
    // About 1.2 kB per procedure.
    std::string made = bench::GenerateAssembly(kTargetBytes / 1000);
    while (made.size() < kTargetBytes) made += made.substr(0, kTargetBytes - made.size());
    return made;
  }();
  return text;
}

// `name` empty: reported in the counters only, not as a goal.
void RecordSpeed(benchmark::State& state, const char* name, double seconds, size_t lines) {
  const std::string& text = LargeAssembly();
  const double rate = static_cast<double>(text.size()) / seconds;
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["GB_per_s"] = rate / 1e9;
  if (*name == '\0') {
    state.SetLabel(rate >= kGoalBytesPerSecond ? ">=1GB/s" : "<1GB/s (not a goal: no scan of Step 2 copies lines)");
    return;
  }
  bench::Goal goal;
  goal.name = name;
  goal.measured = rate / 1e9;
  goal.limit = kGoalBytesPerSecond / 1e9;
  goal.lower_is_better = false;
  goal.unit = "GB/s";
  goal.note = "one scan of a " + std::to_string(text.size() / 1000000) + " MB assembly";
  bench::RecordGoal(goal);
  state.SetLabel(bench::GoalMet(goal) ? ">=1GB/s met" : ">=1GB/s MISSED");
}

// Times `scan` (which returns the number of lines it read) over the block.
template <typename Scan>
void RunScans(benchmark::State& state, const char* name, Scan scan) {
  const std::string& text = LargeAssembly();
  const int32_t size = static_cast<int32_t>(text.size());
  size_t lines = 0;
  double seconds = 0;
  for (auto _ : state) {
    const double start = bench::NowSeconds();
    lines = scan(text.data(), size);
    seconds += bench::NowSeconds() - start;
  }
  RecordSpeed(state, name, seconds / static_cast<double>(state.iterations()), lines);
}

void BM_LineReaderText(benchmark::State& state) {
  // The text form copies every line; Step 2's scans use the views below.
  RunScans(state, "", [](const char* block, int32_t size) {
    size_t lines = 0;
    for (std::string line = ReadASMLine(block, size); line != kEndOfDataText; line = ReadASMLine(nullptr, 0)) {
      ++lines;
      benchmark::DoNotOptimize(line.data());
    }
    return lines;
  });
}
BENCHMARK(BM_LineReaderText)->Unit(benchmark::kMillisecond);

void BM_LineReaderView(benchmark::State& state) {
  RunScans(state, "Line reader (ReadASMLineView, as Step 2's scans use it)", [](const char* block, int32_t size) {
    size_t lines = 0;
    std::string_view line;
    for (bool more = ReadASMLineView(block, size, line); more; more = ReadASMLineView(nullptr, 0, line)) {
      ++lines;
      benchmark::DoNotOptimize(line.data());
    }
    return lines;
  });
}
BENCHMARK(BM_LineReaderView)->Unit(benchmark::kMillisecond);

}  // namespace
