#!/bin/sh
# run_under_xvfb.sh COMMAND...: runs the command under a private X server. The server picks a
# free display number itself (-displayfd), so many of these can start at once without racing
# for the same number. Exits with the command's status.
set -eu
dir=$(mktemp -d)
xpid=""
cleanup() {
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT INT TERM
# Servers starting at the same moment share one compiled keymap file, and now and then one
# of them reads it half written and ends: such a server is started again.
start_xvfb() {
  : >"$dir/display"
  Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
  xpid=$!
  i=0
  while [ ! -s "$dir/display" ]; do
    i=$((i + 1))
    if [ "$i" -gt 200 ] || ! kill -0 "$xpid" 2>/dev/null; then
      kill "$xpid" 2>/dev/null || true
      return 1
    fi
    sleep 0.05
  done
}
attempt=1
until start_xvfb; do
  if [ "$attempt" -ge 3 ]; then
    echo "Xvfb did not start:" >&2
    cat "$dir/xvfb.log" >&2
    exit 1
  fi
  attempt=$((attempt + 1))
done
DISPLAY=":$(cat "$dir/display")"
export DISPLAY
status=0
"$@" || status=$?
exit "$status"
