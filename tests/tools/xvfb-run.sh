#!/usr/bin/env bash
# xvfb-run.sh [--screen WxHxD] COMMAND...: runs COMMAND on a private virtual display and
# ends the display afterwards. Xvfb picks a free display number itself (-displayfd):
# `xvfb-run -a` guesses one from the lock files, and tests that start at the same moment
# can guess the same number, so one of them fails to get a display.
set -euo pipefail
screen="1280x1024x24"
if [ "${1:-}" = "--screen" ]; then
  screen="$2"
  shift 2
fi
number_file="$(mktemp)"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$number_file" 2>/dev/null &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -f "$number_file"' EXIT
for _ in $(seq 100); do
  [ -s "$number_file" ] && break
  kill -0 "$xvfb" 2>/dev/null || { echo "xvfb-run.sh: Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$number_file" ] || { echo "xvfb-run.sh: Xvfb gave no display number" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$number_file" | tr -d '[:space:]')"
rc=0
"$@" || rc=$?
exit "$rc"
