#!/bin/sh
# The main job: installs what is missing, builds Quillon and the stand-in
# PureBasic installation, builds the bundled MathTools user library with
# quillon-build, then links it into a small C program that calls every
# function of the library and prints the results.
#   scripts/main_job.sh [--target x86|x86-64]
# The target (default x86, also taken from the environment variable
# QUILLON_TARGET) chooses the stand-in installation, 32-bit or 64-bit, and
# the C compiler's -m32 or -m64. QUILLON_JOBS sets the build parallelism
# (default: all cores).
set -eu
TARGET=${QUILLON_TARGET:-x86}
if [ $# -ge 1 ] && [ "$1" = "--target" ]; then
  [ $# -ge 2 ] || { echo "usage: $0 [--target x86|x86-64]" >&2; exit 2; }
  TARGET=$2
  shift 2
fi
[ $# -eq 0 ] || { echo "usage: $0 [--target x86|x86-64]" >&2; exit 2; }
case $TARGET in
  x86) INSTALLATION=purebasic; BITS=32 ;;
  x86-64) INSTALLATION=purebasic64; BITS=64 ;;
  *) echo "$0: unknown target \"$TARGET\" (x86 or x86-64)" >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."
ROOT=$(pwd)
sh scripts/setup.sh
BUILD=${QUILLON_BUILD_DIR:-build}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j "${QUILLON_JOBS:-$(nproc)}" >/dev/null
BUILD=$(cd "$BUILD" && pwd)

# A scratch copy of the stand-in installation, so the demo never touches the
# build's own tree, and a fresh project folder.
WORK=$(mktemp -d /tmp/quillon-main-job.XXXXXX)
sh standin/make_installation.sh --target "$TARGET" "$WORK/purebasic" "$BUILD/$INSTALLATION" >/dev/null
echo "== quillon-build userlib examples/mathtools/MathTools.pb"
"$BUILD/quillon-build" userlib "$ROOT/examples/mathtools/MathTools.pb" \
  --purebasic "$WORK/purebasic" --project-dir "$WORK/project/" --log --script

echo "== installed: $(ls "$WORK/purebasic/purelibraries/userlibraries/")"
echo "== descriptor $WORK/project/LIB/MathTools.desc:"
sed 's/^/   /' "$WORK/project/LIB/MathTools.desc"
echo "== linking the library into examples/mathtools/demo.c (gcc -m$BITS)"
gcc -m$BITS -no-pie -Wl,-z,noexecstack -Wl,--no-warn-rwx-segments -o "$WORK/demo" "$ROOT/examples/mathtools/demo.c" \
  "$WORK/project/LIB/MathTools.a" "$WORK/purebasic/runtime/libpbruntime.a"
"$WORK/demo"
echo "== work files kept in $WORK"
