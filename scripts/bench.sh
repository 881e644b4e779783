#!/bin/sh
# Builds the benchmarks in a Release build and runs them; the program ends
# with the table of performance goals (exit status 3 when one is missed).
#   sh scripts/bench.sh [benchmark options, e.g. --benchmark_filter=Step2]
# The build directory is $QUILLON_BENCH_BUILD_DIR, default build-bench.
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh
BUILD=${QUILLON_BENCH_BUILD_DIR:-build-bench}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DQUILLON_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target quillon_bench
# The whole-build benchmark needs quillon-build and the stand-in installation
# (with its compiler); without them it reports a skip and the rest still runs.
if ! cmake --build "$BUILD" -j "$(nproc)" --target quillon-build standin_installation; then
  echo "bench: quillon-build or the stand-in installation did not build; the whole-build benchmark will skip" >&2
fi
exec "$BUILD/quillon_bench" "$@"
