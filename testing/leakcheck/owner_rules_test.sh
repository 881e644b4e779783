#!/bin/sh
# Checks scripts/lsan-owner.awk on a hand-written report: each block's size
# tells which one it is.
#   101  our "clicked" handler allocates (GTK's frames lie below it)    ours
#   102  GTK's file chooser builds a file name in a handler of its own  theirs
#   103  a string GTK returned to our handler                            ours
#   104  a GLib worker thread, no frame of ours at all                   theirs
#   105  no frame of ours, but the stack was cut at the depth limit (6)  ours
#   106  our binary without debug information (module only)             ours
set -eu
here=$(cd "$(dirname "$0")" && pwd)
awk_file=$here/../../scripts/lsan-owner.awk
fail() { echo "owner_rules_test: $*" >&2; exit 1; }
if out=$(awk -f "$awk_file" -v ours=/src/quillon:/src/quillon/build-rel-asan -v depth=6 "$here/testdata/reports.txt"); then
  fail "exited 0 although the report holds leaks of ours"
fi
got=$(printf '%s\n' "$out" | awk '/^lsan-owner: leak of our own code/ { getline; print $4 }' | tr '\n' ' ')
[ "$got" = "101 103 105 106 " ] || fail "reported as ours: '$got', expected '101 103 105 106 '"
printf '%s\n' "$out" | grep -q -x 'lsan-owner: 4 leak(s) of our own code, 2 inside GTK.s and GLib.s own work' ||
  fail "wrong count line in: $out"
# Without leaks of ours it passes.
theirs=$(mktemp "${TMPDIR:-/tmp}/owner_rules_test-XXXXXX")
trap 'rm -f "$theirs"' EXIT
awk '/^Direct leak of 102 /, /^$/' "$here/testdata/reports.txt" > "$theirs"
awk -f "$awk_file" -v ours=/src/quillon -v depth=128 "$theirs" >/dev/null || fail "a GTK-only leak failed the check"
# A sanitizer error is never taken for a leak of somebody else's.
printf '==1==ERROR: AddressSanitizer: heap-use-after-free on address 0x1\n' > "$theirs"
if awk -f "$awk_file" -v ours=/src/quillon -v depth=128 "$theirs" >/dev/null; then
  fail "a sanitizer error passed the check"
fi
echo "owner_rules_test: passed"
