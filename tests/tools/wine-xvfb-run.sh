#!/usr/bin/env bash
# Runs a Windows program under Wine with a display: a private Xvfb (xvfb-run.sh) and a Wine
# prefix kept for display runs (a prefix's desktop process stays tied to the display it
# first saw, so runs with and without one never share a prefix). The prefix's wineserver
# is ended afterwards, before Xvfb goes away; callers serialise on that prefix.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
export QUORVANE_WINEPREFIX="${QUORVANE_WINEPREFIX_DISPLAY:-/tmp/quorvane-wine-$(id -u)/display}"
export QUORVANE_WINE_DISPLAY=keep
# shellcheck disable=SC2016
exec "$here/xvfb-run.sh" --screen 1280x800x24 bash -c '
  "$0" "$@"; rc=$?
  WINEPREFIX="$QUORVANE_WINEPREFIX" wineserver -k >/dev/null 2>&1 || true
  exit $rc' "$here/../../cmake/wine-run.sh" "$@"
