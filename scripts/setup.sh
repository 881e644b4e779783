#!/bin/sh
# Installs what Quillon needs to build and test on Debian 12, only what is
# missing, and quietly when everything is present. When another apt or dpkg
# holds the package manager's lock (a second set-up, an unattended upgrade),
# it waits for it, at most QUILLON_APT_WAIT seconds (default 600).
set -eu
PACKAGES="build-essential g++ cmake pkg-config libgtk2.0-dev libpcre2-dev fasm binutils
gcc-multilib g++-multilib libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool
imagemagick clang libclang-rt-14-dev lintian"
wait_limit=${QUILLON_APT_WAIT:-600}
case $wait_limit in '' | *[!0-9]*)
  echo "setup: QUILLON_APT_WAIT must be a number of seconds, not \"$wait_limit\"" >&2
  exit 2
  ;;
esac

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing="$missing $p"
  fi
done
[ -n "$missing" ] || exit 0

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
errors=$(mktemp "${TMPDIR:-/tmp}/quillon-setup-XXXXXX")
trap 'rm -f "$errors"' EXIT

# apt-get with the arguments given. apt's own wait for its lock shows no
# message with -qq and does not cover every lock of every version, so the
# wait is done here: a run that fails only on a lock is retried until the
# limit, saying once what it waits for.
apt() {
  start=$(date +%s)
  said=""
  while :; do
    if DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=0 "$@" 2>"$errors"; then
      return 0
    fi
    if ! grep -qiE 'could not get lock|unable to (acquire|lock)' "$errors"; then
      cat "$errors" >&2
      return 1
    fi
    waited=$(($(date +%s) - start))
    if [ "$waited" -ge "$wait_limit" ]; then
      cat "$errors" >&2
      echo "setup: the package manager is still busy after ${waited} s (another apt or dpkg holds" \
        "its lock). Run sh scripts/setup.sh again once it has finished, or set QUILLON_APT_WAIT" \
        "to wait longer." >&2
      return 1
    fi
    if [ -z "$said" ]; then
      echo "setup: another apt or dpkg is running; waiting for it to finish (at most ${wait_limit} s)" >&2
      said=yes
    fi
    sleep "${QUILLON_APT_POLL:-3}"
  done
}

echo "setup: installing$missing"
apt update -qq
# shellcheck disable=SC2086 # one word per package
apt install -y -qq --no-install-recommends $missing >/dev/null
