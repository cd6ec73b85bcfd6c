#!/usr/bin/env bash
# with-xvfb.sh CMD...: runs CMD with a private Xvfb display for the Windows programs it
# starts under Wine (cmake/wine-run.sh keeps DISPLAY when QUORVANE_WINE_DISPLAY=keep;
# otherwise Wine runs with no display at all). Unlike wine-xvfb-run.sh it wraps a whole
# test driver, inside the test's network namespace. The server ends with the command.
set -uo pipefail
display=""
for n in $(seq 90 150); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=$n; break; fi
done
if [ -z "$display" ]; then
  echo "with-xvfb: no free display number" >&2
  exit 1
fi
Xvfb ":$display" -nolisten tcp -screen 0 1280x800x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null' EXIT
for _ in $(seq 1 100); do
  [ -e "/tmp/.X11-unix/X$display" ] && break
  sleep 0.1
done
export DISPLAY=":$display"
export QUORVANE_WINE_DISPLAY=keep
"$@"
