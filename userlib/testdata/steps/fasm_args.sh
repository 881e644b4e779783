#!/bin/sh
# Stand-in assembler that reports its arguments and writes the object file.
for a in "$@"; do echo "arg [$a]"; done
printf 'object' > "$2"
