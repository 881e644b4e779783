#!/bin/sh
# Stand-in assembler that fills its error pipe many times over while its
# output has a line begun but not ended, then floods standard output too.
printf 'begun'
i=0
while [ $i -lt 4000 ]; do
  echo "error line $i with some padding to fill the pipe quickly ......" >&2
  i=$((i + 1))
done
echo ' and ended'
i=0
while [ $i -lt 4000 ]; do
  echo "output line $i with some padding to fill the pipe quickly ....."
  i=$((i + 1))
done
