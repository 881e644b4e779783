#!/bin/sh
# The sanitizer and fuzz runs:
#   asan  the whole test suite built with AddressSanitizer and
#         UndefinedBehaviorSanitizer (any finding fails the test), under Xvfb,
#         and the leak probe, which shows that our own leaks are still caught;
#   tsan  the runner and resident-thread tests built with ThreadSanitizer;
#   fuzz  every libFuzzer target of fuzz/ for a few seconds (clang only;
#         skipped with a note when clang or its libFuzzer is missing).
#
#   scripts/reliability.sh [all|asan|tsan|fuzz]      (default: all)
#
# Environment: QUILLON_FUZZ_SECONDS (default 5) is the time per fuzz target;
# QUILLON_JOBS the build parallelism (default: nproc). Build trees:
# build-rel-asan, build-rel-tsan and build-rel (clang, fuzz targets), or
# QUILLON_ASAN_DIR, QUILLON_TSAN_DIR, QUILLON_FUZZ_DIR. Each part ends with
# its result line (scripts/part-results.sh).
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
SAY_PREFIX=reliability
. scripts/part-results.sh

# A finding ends the program that made it, so the test or fuzz run fails.
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1}
UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
export ASAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS

# The window tests (a real GTK+ window under Xvfb) and the leak probe. GTK
# and GLib leave blocks behind that no test of ours can free: fontconfig's
# caches (GTK never calls FcFini), and blocks of GTK's own signal handlers
# and callbacks, some only when a folder is still loading in the background
# as a file chooser closes, so whether they show depends on timing. These
# processes run with full malloc stacks and without ending on a leak; their
# reports go to files, and scripts/lsan-owner.awk fails the run on every
# leak whose stack shows that our code made it (the fontconfig suppression
# is applied first). A sanitizer error still ends the program (abort).
GTK_TESTS='^([A-Za-z]+/)?(Gtk[A-Za-z]*Test|ProgramTest|RequesterFilters|ShippedTextsTest)\.'
SUPPRESSIONS=$(pwd)/scripts/lsan-third-party.supp
STACK_DEPTH=128
# These two execute a null store and a division by zero on purpose, to see
# the crash report that the signal brings; UBSan stops them first. They run
# in the normal suite.
# The package, man-page and completion checks run no code a sanitizer can
# see (and the normal suite has run them).
PACKAGING_TESTS='^PackageTest\.'
DELIBERATE_UB='^ErrorReportTest\.(NullPointerWriteReportsSegvAndEndsWithZero|IntegerDivisionByZeroReportsFpe)$'

# gtk_sanitized REPORTS COMMAND...: runs COMMAND as described above, with
# the sanitizer reports in files REPORTS.<pid>.
gtk_sanitized() {
  report_prefix=$1
  shift
  ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=0:malloc_context_size=$STACK_DEPTH:exitcode=0:abort_on_error=1:log_path=$report_prefix" \
    LSAN_OPTIONS="suppressions=$SUPPRESSIONS:print_suppressions=0" \
    with_xvfb "$@"
}

# leak_owners REPORT...: our own leaks and sanitizer errors in the reports
# (printed, status 1), or status 0.
leak_owners() {
  awk -f scripts/lsan-owner.awk -v ours="$(pwd):$ASAN_ABS" -v depth="$STACK_DEPTH" "$@"
}

run_asan() {
  say "AddressSanitizer + UndefinedBehaviorSanitizer build in $ASAN_DIR"
  log=$ASAN_DIR/reliability-asan.log
  if ! cmake -S . -B "$ASAN_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_SANITIZE=address,undefined \
      -DCMAKE_C_FLAGS=-fno-sanitize-recover=all -DCMAKE_CXX_FLAGS=-fno-sanitize-recover=all \
      -DQUILLON_BUILD_BENCH=OFF >/dev/null ||
     ! cmake --build "$ASAN_DIR" -j "$JOBS" --target all leakcheck_probe; then
    summarize 0 1 "ASan+UBSan" "FAILED (build)"
    return 1
  fi
  ASAN_ABS=$(cd "$ASAN_DIR" && pwd)
  reports=$ASAN_ABS/sanitizer-reports
  rm -rf "$reports" "$log" "$ASAN_ABS/reliability-asan-window.log"
  mkdir -p "$reports/gtk" "$reports/probe"
  status=0
  problems=""
  (cd "$ASAN_DIR" && logged "$ASAN_ABS/reliability-asan.log" with_xvfb env LSAN_OPTIONS= \
    ctest --output-on-failure -j "$JOBS" --timeout 300 -E "$GTK_TESTS|$DELIBERATE_UB|$PACKAGING_TESTS") || status=1
  (cd "$ASAN_DIR" && logged "$ASAN_ABS/reliability-asan-window.log" gtk_sanitized "$reports/gtk/report" \
    ctest --output-on-failure -j "$JOBS" --timeout 300 -R "$GTK_TESTS") || status=1
  cat "$ASAN_ABS/reliability-asan-window.log" >> "$log"
  # A window test skips without a display; here it has one of its own. (A
  # few other tests skip on purpose under a sanitizer.)
  set -- $(ctest_counts "$ASAN_ABS/reliability-asan-window.log")
  if [ "$3" != 0 ]; then
    status=1
    problems="$problems, window tests skipped"
  fi
  set -- "$reports"/gtk/report.*
  if [ -e "$1" ]; then
    if ! leak_owners "$@"; then
      status=1
      problems="$problems, leaks of ours or errors in the window tests"
      for f in $(grep -l -E 'ERROR: [A-Za-z]*Sanitizer|runtime error:' "$@" | xargs grep -L 'detected memory leaks' || true); do
        cat "$f"
      done
    fi
  fi
  # The probe leaks from a signal handler and from an idle callback of its
  # own; both must be reported.
  probe_ok=0
  if gtk_sanitized "$reports/probe/report" "$ASAN_DIR/testing/leakcheck/leakcheck_probe"; then
    set -- "$reports"/probe/report.*
    if [ -e "$1" ]; then
      found=$(leak_owners "$@" || true)
      case $found in
        *QuillonLeakProbeClicked*QuillonLeakProbeIdle*|*QuillonLeakProbeIdle*QuillonLeakProbeClicked*) probe_ok=1 ;;
      esac
    fi
  fi
  if [ $probe_ok = 1 ]; then
    say "leak probe: both leaks of ours made from GTK callbacks were reported"
  else
    say "leak probe: FAILED: the leaks it makes from GTK callbacks were not both reported (reports in $reports/probe)"
    status=1
    problems="$problems, leak probe not caught"
  fi
  set -- $(ctest_counts "$log")
  summarize_tests $status "$1" "$2" "$3" "ASan+UBSan" "; leak probe caught" "$problems"
  return $status
}

run_tsan() {
  say "ThreadSanitizer build in $TSAN_DIR (runner, parallel assembling, resident-thread and build-thread tests)"
  if ! cmake -S . -B "$TSAN_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_SANITIZE=thread \
      -DQUILLON_BUILD_BENCH=OFF -DQUILLON_BUILD_GUI=OFF >/dev/null ||
     ! cmake --build "$TSAN_DIR" -j "$JOBS" --target core_tests userlib_tests resident_tests pipeline_tests; then
    summarize 0 1 "thread sanitizer" "FAILED (build)"
    return 1
  fi
  log=$TSAN_DIR/reliability-tsan.log
  rm -f "$log"
  status=0
  (cd "$TSAN_DIR/core" && logged ../reliability-tsan.log \
    ./core_tests --gtest_filter='Process*:*/ProcessBatch*:Jobserver*:Runner*:FindProgram*:SplitParameters*:CompilerStandby*') || status=1
  (cd "$TSAN_DIR/userlib" && logged ../reliability-tsan.log ./userlib_tests --gtest_filter='Step3*:*/Step3*') || status=1
  (cd "$TSAN_DIR/resident" && logged ../reliability-tsan.log ./resident_tests) || status=1
  (cd "$TSAN_DIR/pipeline" && logged ../reliability-tsan.log ./pipeline_tests) || status=1
  set -- $(awk '/^\[  PASSED  \] [0-9]+ test/ { p += $4 }
                /^\[  FAILED  \] [0-9]+ test/ { f += $4 }
                /^\[  SKIPPED \] [0-9]+ test/ { s += $4 }
                END { printf "%d %d %d\n", p, f, s }' "$log")
  summarize_tests $status "$1" "$2" "$3" "thread sanitizer"
  return $status
}

fuzz_toolchain_ok() {
  command -v clang >/dev/null 2>&1 && command -v clang++ >/dev/null 2>&1 || return 1
  probe=$(mktemp -d "${TMPDIR:-/tmp}/quillon-fuzz-probe-XXXXXX")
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
    summarize 0 0 "fuzzers" "skipped (no clang with libFuzzer)"
    return 0
  fi
  say "fuzz targets in $FUZZ_DIR, $FUZZ_SECONDS s each"
  if ! CC=clang CXX=clang++ cmake -S . -B "$FUZZ_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DQUILLON_BUILD_FUZZ=ON -DQUILLON_BUILD_TESTS=OFF -DQUILLON_BUILD_BENCH=OFF \
      -DQUILLON_SANITIZE=address,undefined \
      "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -fno-sanitize-recover=all" \
      -DCMAKE_C_FLAGS=-fno-sanitize-recover=all >/dev/null ||
     ! cmake --build "$FUZZ_DIR" -j "$JOBS" --target fuzz_targets; then
    summarize 0 1 "fuzzers" "FAILED (build)"
    return 1
  fi
  # The fuzzers run side by side; each grows a working copy of its seed
  # corpus (the seeds in fuzz/corpus/ stay as they are) and leaves any
  # crashing input in $FUZZ_DIR/fuzz/artifacts/<target>/.
  fuzz_abs=$(cd "$FUZZ_DIR" && pwd)
  pids=""
  missing=""
  for seeds in fuzz/corpus/*/; do
    target=$(basename "$seeds")
    binary="$FUZZ_DIR/fuzz/$target"
    if [ ! -x "$binary" ]; then
      say "no binary for $target"
      missing="$missing $target"
      continue
    fi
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
  passed=0
  failed_targets="$missing"
  for entry in $pids; do
    if wait "${entry%%:*}"; then
      say "fuzz ${entry#*:}: $(grep -E '^Done [0-9]+ runs' "$FUZZ_DIR/fuzz/${entry#*:}.log" || echo done)"
      passed=$((passed + 1))
    else
      say "fuzz ${entry#*:} FAILED, see $FUZZ_DIR/fuzz/${entry#*:}.log"
      tail -n 40 "$FUZZ_DIR/fuzz/${entry#*:}.log"
      failed_targets="$failed_targets ${entry#*:}"
    fi
  done
  if [ -z "$failed_targets" ]; then
    summarize "$passed" 0 "fuzzers" "passed ($passed targets, $FUZZ_SECONDS s each)"
    return 0
  fi
  set -- $failed_targets
  summarize "$passed" "$#" "fuzzers" "FAILED:$failed_targets"
  return 1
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
