#!/bin/sh
# Installs what Quillon needs to build and test on Debian 12, only what is
# missing, and quietly when everything is present.
set -eu
PACKAGES="build-essential g++ cmake pkg-config libgtk2.0-dev libpcre2-dev fasm binutils
gcc-multilib g++-multilib libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool
imagemagick clang libclang-rt-14-dev"
missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing="$missing $p"
  fi
done
if [ -n "$missing" ]; then
  echo "setup: installing$missing"
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi
