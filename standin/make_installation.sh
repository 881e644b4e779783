#!/bin/sh
# Lays a fresh stand-in PureBasic installation at DEST, copied from one the
# build made. User libraries and residents are not copied: DEST starts with
# empty purelibraries/userlibraries/, residents/ and residents/unicode/.
#   standin/make_installation.sh [--target x86|x86-64] DEST [SOURCE]
# An installation is either 32-bit (x86) or 64-bit (x86-64), as its
# compilers/target file says (none: x86). SOURCE defaults to the build's
# installation of the chosen target: $QUILLON_STANDIN_DIR (else
# build/purebasic of this repository) for x86, $QUILLON_STANDIN64_DIR (else
# build/purebasic64) for x86-64. Without --target, the target is SOURCE's.
set -eu

usage() {
  echo "usage: $0 [--target x86|x86-64] DEST [SOURCE]" >&2
  exit 2
}

target=
if [ $# -ge 1 ] && [ "$1" = "--target" ]; then
  [ $# -ge 2 ] || usage
  target=$2
  shift 2
  case $target in
    x86|x86-64) ;;
    *) echo "$0: unknown target \"$target\" (x86 or x86-64)" >&2; exit 2 ;;
  esac
fi
[ $# -ge 1 ] && [ $# -le 2 ] || usage
dest=$1
[ -n "$dest" ] || usage
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -eq 2 ]; then
  source=$2
elif [ "$target" = "x86-64" ]; then
  source=${QUILLON_STANDIN64_DIR:-$here/../build/purebasic64}
else
  source=${QUILLON_STANDIN_DIR:-$here/../build/purebasic}
fi

for need in compilers/pblibrarymaker compilers/fasm runtime/libpbruntime.a purelibraries/linux; do
  if [ ! -e "$source/$need" ]; then
    echo "$0: $source is not a built stand-in installation (no $need); build the target standin_installation first" >&2
    exit 1
  fi
done
source_target=x86
if [ -f "$source/compilers/target" ]; then
  source_target=$(tr -d ' \t\r\n' < "$source/compilers/target")
fi
if [ -n "$target" ] && [ "$target" != "$source_target" ]; then
  echo "$0: $source is a $source_target installation, not $target; give a $target installation as SOURCE" >&2
  exit 1
fi

mkdir -p -- "$dest"
for dir in compilers purelibraries purelibraries/linux purelibraries/userlibraries \
           residents residents/unicode subsystems runtime; do
  mkdir -p -- "$dest/$dir"
done
# compilers/fasm stays a link to the system's fasm.
cp -PR -- "$source/compilers/." "$dest/compilers/"
printf '%s\n' "$source_target" > "$dest/compilers/target"
cp -PR -- "$source/runtime/." "$dest/runtime/"
cp -PR -- "$source/subsystems/." "$dest/subsystems/"
cp -PR -- "$source/purelibraries/linux/." "$dest/purelibraries/linux/"
for entry in "$source"/purelibraries/*; do
  [ -f "$entry" ] && cp -P -- "$entry" "$dest/purelibraries/"
done
exit 0
