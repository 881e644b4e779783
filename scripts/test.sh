#!/bin/sh
# Installs what is missing, configures, builds and runs every test (the
# window tests under Xvfb).
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh
BUILD=${QUILLON_BUILD_DIR:-build}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j "$(nproc)"
cd "$BUILD"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$(nproc)"
