#!/bin/sh
# Every option that quillon-build --help lists has an entry in the man page,
# and every option the man page describes is in --help; every result code
# of the build has its line in the exit status section.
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
echo "man test: passed"
