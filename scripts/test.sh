#!/bin/sh
# Installs what is missing, configures, builds and runs every test: first
# the sanitizer builds and a bounded run of every fuzzer
# (scripts/reliability.sh), then the whole suite of the normal build, the
# window tests under Xvfb.
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh
sh scripts/reliability.sh all
BUILD=${QUILLON_BUILD_DIR:-build}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j "$(nproc)"
cd "$BUILD"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$(nproc)"
