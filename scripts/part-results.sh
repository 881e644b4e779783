# Sourced by scripts/test.sh and scripts/reliability.sh from the top folder:
# running a part with its output kept, and the one result line each part leaves for the summary
# at the end of the test command. When QUILLON_SUMMARY names a file, each
# result line is added to it as "PASSED FAILED label: result".

# with_xvfb COMMAND...: runs COMMAND on an X server of its own, from any
# folder (scripts/with-xvfb.sh).
QUILLON_ROOT=$(pwd)
with_xvfb() {
  sh "$QUILLON_ROOT/scripts/with-xvfb.sh" "$@"
}

# logged LOG COMMAND...: runs COMMAND with its output shown and added to
# LOG; returns its status.
logged() {
  logged_file=$1
  shift
  { set +e; "$@"; echo $? > "$logged_file.rc"; } 2>&1 | tee -a "$logged_file"
  logged_rc=$(cat "$logged_file.rc")
  rm -f "$logged_file.rc"
  return "$logged_rc"
}

# ctest_counts LOG: "PASSED FAILED SKIPPED" of the ctest runs logged in LOG.
# ctest counts a skipped test as passed; here it is not.
ctest_counts() {
  awk '/tests passed, [0-9]+ tests? failed out of [0-9]+/ {
         for (i = 1; i <= NF; i++) if ($i == "failed") f += $(i - 2)
         t += $NF
       }
       /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: .*\*\*\*Skipped/ { s++ }
       END { printf "%d %d %d\n", t - f - s, f, s }' "$1"
}

# summarize PASSED FAILED LABEL RESULT: prints the part's result line and
# keeps it for the summary.
summarize() {
  echo "${SAY_PREFIX:-test}: $3: $4"
  if [ -n "${QUILLON_SUMMARY:-}" ]; then echo "$1 $2 $3: $4" >> "$QUILLON_SUMMARY"; fi
}

# summarize_tests STATUS PASSED FAILED SKIPPED LABEL [PASS_NOTE [FAIL_NOTE]]:
# the result line of a part that ran tests. A failed part counts at least
# one failure, also when no test failed (a sanitizer finding outside a test,
# a test program that ended early, a test skipped where it must not be).
summarize_tests() {
  st_skipped=""
  if [ "$4" != 0 ]; then st_skipped=", $4 skipped"; fi
  if [ "$1" = 0 ]; then
    summarize "$2" "$3" "$5" "passed ($2 tests$st_skipped${6:-})"
  else
    st_failed=$3
    if [ "$st_failed" = 0 ]; then st_failed=1; fi
    summarize "$2" "$st_failed" "$5" "FAILED ($3 of $(($2 + $3 + $4)) tests failed$st_skipped${7:-})"
  fi
}
