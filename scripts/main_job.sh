#!/bin/sh
# The main job: installs what is missing, builds Quillon and the stand-in
# PureBasic installation, builds the bundled MathTools user library with
# quillon-build, then links it into a small C program that calls every
# function of the library and prints the results.
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)
sh scripts/setup.sh
BUILD=${QUILLON_BUILD_DIR:-build}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j "$(nproc)" >/dev/null
BUILD=$(cd "$BUILD" && pwd)

# A scratch copy of the stand-in installation, so the demo never touches the
# build's own tree, and a fresh project folder.
WORK=$(mktemp -d /tmp/quillon-main-job.XXXXXX)
sh standin/make_installation.sh "$WORK/purebasic" "$BUILD/purebasic" >/dev/null
echo "== quillon-build userlib examples/mathtools/MathTools.pb"
"$BUILD/quillon-build" userlib "$ROOT/examples/mathtools/MathTools.pb" \
  --purebasic "$WORK/purebasic" --project-dir "$WORK/project/" --log --script

echo "== installed: $(ls "$WORK/purebasic/purelibraries/userlibraries/")"
echo "== descriptor $WORK/project/LIB/MathTools.desc:"
sed 's/^/   /' "$WORK/project/LIB/MathTools.desc"
echo "== linking the library into examples/mathtools/demo.c (gcc -m32)"
gcc -m32 -no-pie -Wl,-z,noexecstack -Wl,--no-warn-rwx-segments -o "$WORK/demo" "$ROOT/examples/mathtools/demo.c" \
  "$WORK/project/LIB/MathTools.a" "$WORK/purebasic/runtime/libpbruntime.a"
"$WORK/demo"
echo "== work files kept in $WORK"
