#!/bin/sh
# scripts/setup.sh waits for a package manager that holds its lock, gives up
# after the bounded wait with a message that says what to do, and does not
# wait on any other failure. apt-get, dpkg-query and id are stand-ins on
# PATH; the fake apt-get reports a held lock for its first $LOCKED calls.
#   setup_test.sh SOURCE_DIR
set -eu
src=$1
tmp=$(mktemp -d "${TMPDIR:-/tmp}/quillon-setup-test-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/bin"
cat > "$tmp/bin/dpkg-query" <<'FAKE'
#!/bin/sh
echo "install ok not-installed"
FAKE
cat > "$tmp/bin/id" <<'FAKE'
#!/bin/sh
echo 0
FAKE
cat > "$tmp/bin/apt-get" <<'FAKE'
#!/bin/sh
n=$(cat "$CALLS" 2>/dev/null || echo 0)
n=$((n + 1))
echo "$n" > "$CALLS"
echo "apt-get $*" >> "$CALLS.args"
if [ -n "${OTHER_ERROR:-}" ]; then echo "E: Unable to locate package nothing" >&2; exit 100; fi
if [ "$n" -le "$LOCKED" ]; then
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)" >&2
  exit 100
fi
FAKE
chmod +x "$tmp/bin/"*
fail() { echo "setup test: $*" >&2; exit 1; }

run() {  # run NAME LOCKED WAIT [VAR=VALUE]: status in $status, stderr in $tmp/NAME.err
  rm -f "$tmp/calls" "$tmp/calls.args"
  status=0
  env PATH="$tmp/bin:$PATH" CALLS="$tmp/calls" LOCKED=$2 QUILLON_APT_WAIT=$3 QUILLON_APT_POLL=0 \
    ${4:+"$4"} sh "$src/scripts/setup.sh" > "$tmp/$1.out" 2> "$tmp/$1.err" || status=$?
}

# Held for three attempts, then free: the set-up waits, says so once, installs.
run waits 3 600
[ "$status" = 0 ] || fail "a lock held for a while made the set-up fail: $(cat "$tmp/waits.err")"
[ "$(grep -c 'waiting for it to finish' "$tmp/waits.err")" = 1 ] || fail "the wait is not said once: $(cat "$tmp/waits.err")"
[ "$(cat "$tmp/calls")" = 5 ] || fail "expected 3 locked tries, then update and install; got $(cat "$tmp/calls") calls"
grep -q 'apt-get .* install -y' "$tmp/calls.args" || fail "the packages were not installed after the wait"

# Never free within the limit: a clear message and a failure.
run gives_up 1000 0
[ "$status" != 0 ] || fail "a lock that stays held was reported as success"
grep -q 'still busy' "$tmp/gives_up.err" || fail "no message after the bounded wait: $(cat "$tmp/gives_up.err")"
grep -q 'Run sh scripts/setup.sh again' "$tmp/gives_up.err" || fail "the message does not say what to do"

# Any other error is not a lock: no wait, the error as apt said it.
run other 0 600 OTHER_ERROR=1
[ "$status" != 0 ] || fail "a failing apt-get was reported as success"
[ "$(cat "$tmp/calls")" = 1 ] || fail "a failure other than the lock was retried"
grep -q 'Unable to locate package' "$tmp/other.err" || fail "apt's own error was not shown"
! grep -q 'waiting' "$tmp/other.err" || fail "a failure other than the lock was reported as a wait"
echo "setup test: passed"
