#!/usr/bin/env bash
# xvfb-run.sh [--screen WxHxD] COMMAND...: runs COMMAND on a private virtual display and
# ends the display afterwards. Choosing a free display number and starting the server
# happen under one lock: `xvfb-run -a` guesses a number from the lock files, and tests that
# start at the same moment can guess the same one, so one of them gets no display.
# A number free in /tmp can still be taken: an X server also listens on an abstract socket
# named after its number, which belongs to the network namespace, not to /tmp (a server in a
# container or a chroot that shares this namespace). Such a server makes ours exit at once,
# and the next number is tried.
set -euo pipefail
screen="1280x1024x24"
if [ "${1:-}" = "--screen" ]; then
  screen="$2"
  shift 2
fi
exec 9>"/tmp/quorvane-xvfb-$(id -u).lock"
flock 9
display=""
xvfb=""
trap '[ -z "$xvfb" ] || { kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; } || true' EXIT
for n in $(seq 100 400); do
  [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ] || continue
  # The server must not inherit the lock's descriptor, or it would hold the lock for its life.
  Xvfb ":$n" -screen 0 "$screen" -nolisten tcp 9>&- >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 300); do
    [ -e "/tmp/.X11-unix/X$n" ] && kill -0 "$xvfb" 2>/dev/null && { display=$n; break; }
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
  done
  [ -z "$display" ] || break
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  xvfb=""
done
[ -n "$display" ] || { echo "xvfb-run.sh: Xvfb did not start on any free display number" >&2; exit 1; }
flock -u 9
exec 9>&-
export DISPLAY=":$display"
rc=0
"$@" || rc=$?
exit "$rc"
