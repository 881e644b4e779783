#!/bin/sh
# Stand-in assembler: standard output first, with blank and padded lines,
# then it closes standard output and only later writes its error lines.
echo "flat assembler stand-in"
echo ""
echo "     "
echo "   two  inner  blanks   "
exec 1>&-
sleep 0.3
echo "  late error one  " >&2
echo "" >&2
echo "late error two" >&2
exit 0
