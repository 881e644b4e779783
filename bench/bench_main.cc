// The benchmark program: Google Benchmark's runs, then the table of the
// performance goals the runs measured. Exits with 0 when every measured goal
// is met, 3 when one is missed (1 and 2 stay the library's own usage errors).
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return bench::PrintGoals() == 0 ? 0 : 3;
}
