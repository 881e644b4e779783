#!/bin/sh
# Lays a fresh stand-in PureBasic installation at DEST, copied from the one the
# build made (SOURCE, default: $QUILLON_STANDIN_DIR, else build/purebasic of
# this repository). User libraries and residents are not copied: DEST starts
# with empty purelibraries/userlibraries/, residents/ and residents/unicode/.
#   standin/make_installation.sh DEST [SOURCE]
set -eu

usage() {
  echo "usage: $0 DEST [SOURCE]" >&2
  exit 2
}

[ $# -ge 1 ] && [ $# -le 2 ] || usage
dest=$1
[ -n "$dest" ] || usage
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -eq 2 ]; then
  source=$2
elif [ -n "${QUILLON_STANDIN_DIR:-}" ]; then
  source=$QUILLON_STANDIN_DIR
else
  source=$here/../build/purebasic
fi

for need in compilers/pblibrarymaker compilers/fasm runtime/libpbruntime.a purelibraries/linux; do
  if [ ! -e "$source/$need" ]; then
    echo "$0: $source is not a built stand-in installation (no $need); build the target standin_installation first" >&2
    exit 1
  fi
done

mkdir -p -- "$dest"
for dir in compilers purelibraries purelibraries/linux purelibraries/userlibraries \
           residents residents/unicode subsystems runtime; do
  mkdir -p -- "$dest/$dir"
done
# compilers/fasm stays a link to the system's fasm.
cp -PR -- "$source/compilers/." "$dest/compilers/"
cp -PR -- "$source/runtime/." "$dest/runtime/"
cp -PR -- "$source/subsystems/." "$dest/subsystems/"
cp -PR -- "$source/purelibraries/linux/." "$dest/purelibraries/linux/"
for entry in "$source"/purelibraries/*; do
  [ -f "$entry" ] && cp -P -- "$entry" "$dest/purelibraries/"
done
exit 0
