#!/usr/bin/env bash
# Runs a Windows executable under Wine with a throw-away prefix (CTest's cross-compiling
# emulator, and the agent command of the integration tests).
# QUORVANE_WINEPREFIX picks the prefix; by default one per user under /tmp, made on first
# use (the first `wineboot` takes 10-20 s, later runs about a second).
set -euo pipefail
export WINEPREFIX="${QUORVANE_WINEPREFIX:-/tmp/quorvane-wine-$(id -u)/unit}"
export WINEDEBUG="${WINEDEBUG:--all,err+module}"
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
unset DISPLAY
mkdir -p "$(dirname "$WINEPREFIX")"
# Several tests may start at once: one of them boots the prefix, the others wait.
exec 9>"$WINEPREFIX.lock"
flock 9
if [ ! -f "$WINEPREFIX/.booted" ]; then
  rm -rf "$WINEPREFIX"
  wine wineboot -u >/dev/null 2>&1 || true
  wineserver -w || true
  touch "$WINEPREFIX/.booted"
fi
flock -u 9
exec 9>&-
exec wine "$@"
