#!/bin/sh
# Every option that quillon-build --help lists has an entry in the man page,
# and every option the man page describes is in --help; every result code
# of the build has its line in the exit status section, and --help gives
# their range.
#   man_test.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
src=$2
page=$src/packaging/man/quillon-build.1
tmp=$(mktemp -d "${TMPDIR:-/tmp}/quillon-man-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
"$build/quillon-build" --help | grep -oE '(^|[ ,])--?[a-z][a-z-]*' | sed 's/^[ ,]*//' | sort -u > "$tmp/help"
# .TP entries: ".B \-\-unicode" or ".BI \-\-name " NAME"".
sed -n '/^\.SH OPTIONS/,/^\.SH EXIT STATUS/p' "$page" | grep -E '^\.BI? \\-' |
  sed -E 's/^\.BI? //; s/\\-/-/g; s/ .*//; s/"//g' | sort -u > "$tmp/man"
if ! diff -u "$tmp/help" "$tmp/man"; then
  echo "man test: --help (-) and the man page (+) list different options" >&2
  exit 1
fi
# Result codes: every value of core/result_codes.h other than the two
# successes has a ".B N" entry under EXIT STATUS.
sed -n '/^\.SH EXIT STATUS/,/^\.SH ENVIRONMENT/p' "$page" | sed -n 's/^\.B \([0-9][0-9]*\)$/\1/p' |
  awk '$1 > 0 && $1 < 64' | sort -n > "$tmp/codes_man"
grep -oE '= [0-9]+,' "$src/core/result_codes.h" | grep -oE '[0-9]+' | grep -vx 33 | grep -vx 0 | sort -n > "$tmp/codes"
if ! diff -u "$tmp/codes" "$tmp/codes_man"; then
  echo "man test: result codes (-) missing from the man page's exit status (+ extra)" >&2
  exit 1
fi
# --help gives the range of the result codes: 1 to the highest in the table.
highest=$(tail -n 1 "$tmp/codes")
if ! "$build/quillon-build" --help | tr '\n' ' ' | grep -q "result code (1 to $highest)"; then
  echo "man test: --help does not give the result codes as 1 to $highest (kResultHighest in core/result_codes.h)" >&2
  exit 1
fi
# -h is --help.
"$build/quillon-build" --help > "$tmp/help_text"
"$build/quillon-build" -h | cmp -s - "$tmp/help_text" || { echo "man test: -h is not --help" >&2; exit 1; }
echo "man test: passed"
