#!/usr/bin/env bash
# Runs a Windows executable under Wine with a throw-away prefix (CTest's cross-compiling
# emulator, and the agent command of the integration tests).
# QUORVANE_WINEPREFIX picks the prefix; by default one per user under /tmp, made on first
# use (the first `wineboot` takes 10-20 s, later runs about a second).
# `wine-run.sh --boot-only` only makes sure the prefix is booted.
set -euo pipefail
export WINEPREFIX="${QUORVANE_WINEPREFIX:-/tmp/quorvane-wine-$(id -u)/tests}"
export WINEDEBUG="${WINEDEBUG:--all,err+module}"
# winemenubuilder would turn shortcuts that tests save into menu entries of the Unix home.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Wine links the profile's Desktop, Documents and the like to the Unix home when it makes
# the prefix: an empty home of the prefixes' own keeps the application scan (which walks
# the Desktop) out of the user's real files.
export HOME="$(dirname "$WINEPREFIX")/home"
mkdir -p "$HOME"
export WINEARCH=win64
# Windows need a display: tests that make them set QUORVANE_WINE_DISPLAY=keep under Xvfb
# (tests/tools/wine-xvfb-run.sh); everything else runs without one.
if [ "${QUORVANE_WINE_DISPLAY:-}" != keep ]; then
  unset DISPLAY
fi
# Wine maps Unix file names through the locale: without a UTF-8 one, non-ASCII paths fail.
case "${LC_ALL:-${LC_CTYPE:-${LANG:-}}}" in
  *UTF-8*|*utf8*) ;;
  *) export LC_ALL=C.UTF-8 ;;
esac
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
# The program that starts the prefix's wineserver, and the first one that needs a desktop, hand
# their standard error to the server and to the helpers Wine starts for them (services.exe,
# explorer.exe /desktop, ...), which keep it open until the server ends. CTest waits for a
# test's output to close: that test would last as long as every other Wine program of the
# prefix, and one that hangs would take it along. So a silent first program starts them here,
# and the server stays 10 s past its last program, for the next one to find it. (The lock is
# not handed on: a server holding it would hold every later run.)
if [ "${1:-}" != "--boot-only" ] && wineserver -p10 </dev/null >/dev/null 2>&1 9>&-; then
  wine rundll32.exe user32.dll,GetDesktopWindow </dev/null >/dev/null 2>&1 9>&- || true
fi
flock -u 9
exec 9>&-
# --boot-only: make sure the prefix exists (callers that copy it), run nothing.
if [ "${1:-}" = "--boot-only" ]; then
  exit 0
fi
exec wine "$@"
