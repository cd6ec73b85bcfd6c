#!/usr/bin/env bash
# xvfb-run.sh [--screen WxHxD] COMMAND...: runs COMMAND on a private virtual display and
# ends the display afterwards. Choosing a free display number and starting the server
# happen under one lock: `xvfb-run -a` guesses a number from the lock files, and tests that
# start at the same moment can guess the same one, so one of them gets no display.
set -euo pipefail
screen="1280x1024x24"
if [ "${1:-}" = "--screen" ]; then
  screen="$2"
  shift 2
fi
exec 9>"/tmp/quorvane-xvfb-$(id -u).lock"
flock 9
display=""
for n in $(seq 100 400); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
    display=$n
    break
  fi
done
[ -n "$display" ] || { echo "xvfb-run.sh: no free display number" >&2; exit 1; }
# The server must not inherit the lock's descriptor, or it would hold the lock for its life.
Xvfb ":$display" -screen 0 "$screen" -nolisten tcp 9>&- >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  [ -e "/tmp/.X11-unix/X$display" ] && break
  kill -0 "$xvfb" 2>/dev/null || { echo "xvfb-run.sh: Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
[ -e "/tmp/.X11-unix/X$display" ] || { echo "xvfb-run.sh: Xvfb did not start" >&2; exit 1; }
flock -u 9
exec 9>&-
export DISPLAY=":$display"
rc=0
"$@" || rc=$?
exit "$rc"
