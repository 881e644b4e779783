#!/bin/sh
# Stand-in compiler for the bad-input tests, copied into each test's folder
# as "pbcompiler". It records every argument on a line of its own in
# args.log beside itself, answers the standby mode with READY, and for a
# compile leaves the fixture assembly in its working directory.
here=$(/usr/bin/dirname "$0")
if [ "$1" = "-sb" ]; then
  echo READY
  read -r command
  exit 0
fi
for a in "$@"; do printf '[%s]\n' "$a"; done >> "$here/args.log"
/bin/cp "$here/fixture.asm" purebasic.asm || exit 2
echo "- Feel the ..PuRe.. Power -"
exit 0
