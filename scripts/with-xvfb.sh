#!/bin/sh
# Runs a command on an X server of its own (Xvfb, 1280x1024x24), then ends
# the server; exits with the command's status.
#
#   sh scripts/with-xvfb.sh COMMAND...
#
# The server takes the first free display number itself (-displayfd), so
# that two runs side by side, or other X servers on the machine, never meet
# on one display: xvfb-run -a picks its number before it starts the server
# and can lose that race on a busy machine, after which the tests talk to,
# or lose, somebody else's server. The server accepts only clients with the
# cookie in this run's Xauthority file.
set -eu
dir=$(mktemp -d "${TMPDIR:-/tmp}/quillon-xvfb-XXXXXX")
xpid=""
stop() {
  if [ -n "$xpid" ]; then
    kill "$xpid" 2>/dev/null || true
    wait "$xpid" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
: > "$dir/Xauthority"
: > "$dir/display"
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
# The server takes every cookie of its -auth file whatever display it names;
# the clients need one for the display the server chose, added below.
xauth -q -f "$dir/Xauthority" add :0 . "$cookie"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -auth "$dir/Xauthority" \
  3> "$dir/display" > "$dir/server.log" 2>&1 &
xpid=$!
# The number is written, with a line end, once the server takes clients.
tries=0
while [ "$(wc -l < "$dir/display")" -lt 1 ]; do
  if ! kill -0 "$xpid" 2>/dev/null || [ $tries -ge 600 ]; then
    echo "with-xvfb: the X server did not start:" >&2
    cat "$dir/server.log" >&2
    exit 1
  fi
  tries=$((tries + 1))
  sleep 0.1
done
display=:$(cat "$dir/display")
xauth -q -f "$dir/Xauthority" add "$display" . "$cookie"
DISPLAY=$display
XAUTHORITY=$dir/Xauthority
export DISPLAY XAUTHORITY
status=0
"$@" || status=$?
exit $status
