#!/bin/sh
# The test command. Installs what is missing, then runs four parts, each
# even when an earlier one failed:
#   1. the whole suite of the normal build (the window tests under Xvfb);
#   2. the suite built with AddressSanitizer + UndefinedBehaviorSanitizer,
#      with the leak probe;               } scripts/reliability.sh
#   3. the runner and resident-thread tests with ThreadSanitizer;
#   4. a bounded run of every fuzzer.
# It ends with one line per part and a total, and exits non-zero when any
# part failed. QUILLON_JOBS sets the build and test parallelism (default:
# nproc); QUILLON_BUILD_DIR the normal build tree (default: build).
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh
BUILD=${QUILLON_BUILD_DIR:-build}
JOBS=${QUILLON_JOBS:-$(nproc)}
QUILLON_SUMMARY=$(mktemp "${TMPDIR:-/tmp}/quillon-test-summary-XXXXXX")
export QUILLON_SUMMARY QUILLON_JOBS=$JOBS
trap 'rm -f "$QUILLON_SUMMARY"' EXIT

. scripts/part-results.sh

normal_suite() {
  # A warning in product code fails the build here (QUILLON_WERROR).
  if ! cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_WERROR=ON >/dev/null ||
     ! cmake --build "$BUILD" -j "$JOBS"; then
    summarize 0 1 "normal suite" "FAILED (build)"
    return
  fi
  log=$(cd "$BUILD" && pwd)/test-normal.log
  rm -f "$log"
  status=0
  (cd "$BUILD" && logged "$log" with_xvfb ctest --output-on-failure -j "$JOBS") ||
    status=1
  set -- $(ctest_counts "$log")
  # Here every test has what it needs (a display, the stand-in installation,
  # xdotool): a skipped test means something is missing.
  note=""
  if [ "$3" != 0 ]; then
    status=1
    note=": a skipped test lacks something that this command should provide"
  fi
  summarize_tests $status "$1" "$2" "$3" "normal suite" "" "$note"
}

normal_suite
for part in asan:ASan+UBSan "tsan:thread sanitizer" fuzz:fuzzers; do
  before=$(wc -l < "$QUILLON_SUMMARY")
  sh scripts/reliability.sh "${part%%:*}" || true
  if [ "$(wc -l < "$QUILLON_SUMMARY")" = "$before" ]; then
    summarize 0 1 "${part#*:}" "FAILED (ended without a result, see above)"
  fi
done

echo
awk '{ passed += $1; failed += $2; $1 = ""; $2 = ""; sub(/^  /, ""); print "test: " $0 }
     END { printf "test: %d passed, %d failed\n", passed, failed }' "$QUILLON_SUMMARY"
# Four parts, none failed.
[ "$(wc -l < "$QUILLON_SUMMARY")" -eq 4 ] && ! grep -q -v -E '^[0-9]+ 0 ' "$QUILLON_SUMMARY"
