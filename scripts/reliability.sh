#!/bin/sh
# The sanitizer and fuzz runs:
#   1. the whole test suite built with AddressSanitizer and
#      UndefinedBehaviorSanitizer (any finding fails the test), under Xvfb;
#   2. the runner and resident-thread tests built with ThreadSanitizer;
#   3. every libFuzzer target of fuzz/ for a few seconds (clang only;
#      skipped with a note when clang or its libFuzzer is missing).
#
#   scripts/reliability.sh [all|asan|tsan|fuzz]      (default: all)
#
# Environment: QUILLON_FUZZ_SECONDS (default 5) is the time per fuzz target;
# QUILLON_JOBS the build parallelism (default: nproc). Build trees:
# build-rel-asan, build-rel-tsan and build-rel (clang, fuzz targets), or
# QUILLON_ASAN_DIR, QUILLON_TSAN_DIR, QUILLON_FUZZ_DIR.
set -eu
cd "$(dirname "$0")/.."
WHAT=${1:-all}
JOBS=${QUILLON_JOBS:-$(nproc)}
ASAN_DIR=${QUILLON_ASAN_DIR:-build-rel-asan}
TSAN_DIR=${QUILLON_TSAN_DIR:-build-rel-tsan}
FUZZ_DIR=${QUILLON_FUZZ_DIR:-build-rel}
FUZZ_SECONDS=${QUILLON_FUZZ_SECONDS:-5}

case $WHAT in
  all|asan|tsan|fuzz) ;;
  *) echo "usage: $0 [all|asan|tsan|fuzz]" >&2; exit 2 ;;
esac

say() { echo "reliability: $*"; }

# A finding ends the program that made it, so the test or fuzz run fails.
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1}
UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
export ASAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS

# The window tests (a real GTK+ window under Xvfb). GTK never calls FcFini,
# so fontconfig's caches count as leaks at the end: only these tests run
# with the fontconfig suppression, and with full malloc stacks so that the
# suppression can tell fontconfig's allocations from ours.
GTK_TESTS='^(Gtk[A-Za-z]*Test|ProgramTest|RequesterFilters)\.'
SUPPRESSIONS=$(pwd)/scripts/lsan-third-party.supp
# These two execute a null store and a division by zero on purpose, to see
# the crash report that the signal brings; UBSan stops them first. They run
# in the normal suite.
DELIBERATE_UB='^ErrorReportTest\.(NullPointerWriteReportsSegvAndEndsWithZero|IntegerDivisionByZeroReportsFpe)$'

run_asan() {
  say "AddressSanitizer + UndefinedBehaviorSanitizer build in $ASAN_DIR"
  cmake -S . -B "$ASAN_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_SANITIZE=address,undefined \
    -DCMAKE_C_FLAGS=-fno-sanitize-recover=all -DCMAKE_CXX_FLAGS=-fno-sanitize-recover=all \
    -DQUILLON_BUILD_BENCH=OFF >/dev/null
  cmake --build "$ASAN_DIR" -j "$JOBS"
  status=0
  (cd "$ASAN_DIR" && LSAN_OPTIONS= xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --output-on-failure -j "$JOBS" --timeout 300 -E "$GTK_TESTS|$DELIBERATE_UB") || status=1
  (cd "$ASAN_DIR" &&
    ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=0" \
    LSAN_OPTIONS="suppressions=$SUPPRESSIONS:print_suppressions=0" \
    xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$JOBS" --timeout 300 -R "$GTK_TESTS") || status=1
  return $status
}

run_tsan() {
  say "ThreadSanitizer build in $TSAN_DIR (runner and resident-thread tests)"
  cmake -S . -B "$TSAN_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_SANITIZE=thread \
    -DQUILLON_BUILD_BENCH=OFF -DQUILLON_BUILD_GUI=OFF >/dev/null
  cmake --build "$TSAN_DIR" -j "$JOBS" --target core_tests resident_tests pipeline_tests
  (cd "$TSAN_DIR/core" &&
    ./core_tests --gtest_filter='Process*:Runner*:FindProgram*:SplitParameters*:CompilerStandby*')
  (cd "$TSAN_DIR/resident" && ./resident_tests)
  (cd "$TSAN_DIR/pipeline" && ./pipeline_tests)
}

fuzz_toolchain_ok() {
  command -v clang >/dev/null 2>&1 && command -v clang++ >/dev/null 2>&1 || return 1
  probe=$(mktemp -d /tmp/quillon-fuzz-probe-XXXXXX)
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
    > "$probe/probe.cc"
  ok=0
  clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cc" -o "$probe/probe" >/dev/null 2>&1 || ok=1
  rm -rf "$probe"
  return $ok
}

run_fuzz() {
  if ! fuzz_toolchain_ok; then
    say "clang with libFuzzer not found: fuzz targets skipped (scripts/setup.sh installs clang)"
    return 0
  fi
  say "fuzz targets in $FUZZ_DIR, $FUZZ_SECONDS s each"
  CC=clang CXX=clang++ cmake -S . -B "$FUZZ_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUILLON_BUILD_FUZZ=ON -DQUILLON_BUILD_TESTS=OFF -DQUILLON_BUILD_BENCH=OFF \
    -DQUILLON_SANITIZE=address,undefined \
    "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -fno-sanitize-recover=all" \
    -DCMAKE_C_FLAGS=-fno-sanitize-recover=all >/dev/null
  cmake --build "$FUZZ_DIR" -j "$JOBS" --target fuzz_targets
  # The fuzzers run side by side; each grows a working copy of its seed
  # corpus (the seeds in fuzz/corpus/ stay as they are) and leaves any
  # crashing input in $FUZZ_DIR/fuzz/artifacts/<target>/.
  fuzz_abs=$(cd "$FUZZ_DIR" && pwd)
  pids=""
  for seeds in fuzz/corpus/*/; do
    target=$(basename "$seeds")
    binary="$FUZZ_DIR/fuzz/$target"
    [ -x "$binary" ] || { say "no binary for $target"; return 1; }
    work="$FUZZ_DIR/fuzz/corpus-work/$target"
    artifacts="$FUZZ_DIR/fuzz/artifacts/$target"
    mkdir -p "$work" "$artifacts"
    dict=""
    if [ -f "fuzz/$target.dict" ]; then dict="-dict=fuzz/$target.dict"; fi
    ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1 \
      "$binary" -max_total_time="$FUZZ_SECONDS" -timeout=25 -rss_limit_mb=2560 $dict \
        -artifact_prefix="$fuzz_abs/fuzz/artifacts/$target/" "$work" "$seeds" > "$FUZZ_DIR/fuzz/$target.log" 2>&1 &
    pids="$pids $!:$target"
  done
  failed=0
  for entry in $pids; do
    if wait "${entry%%:*}"; then
      say "fuzz ${entry#*:}: $(grep -E '^Done [0-9]+ runs' "$FUZZ_DIR/fuzz/${entry#*:}.log" || echo done)"
    else
      say "fuzz ${entry#*:} FAILED, see $FUZZ_DIR/fuzz/${entry#*:}.log"
      tail -n 40 "$FUZZ_DIR/fuzz/${entry#*:}.log"
      failed=1
    fi
  done
  return $failed
}

case $WHAT in
  all)
    # Each part in a shell of its own, so that one failing part does not
    # hide what the others find; the run fails when any part fails.
    failed=""
    for part in asan tsan fuzz; do
      sh scripts/reliability.sh "$part" || failed="$failed $part"
    done
    if [ -n "$failed" ]; then
      say "FAILED:$failed"
      exit 1
    fi
    ;;
  asan) run_asan ;;
  tsan) run_tsan ;;
  fuzz) run_fuzz ;;
esac
say "$WHAT: clean"
