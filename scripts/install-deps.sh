#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the agent needs.
# Idempotent: packages already present are skipped, so `make run` stays fast on a warm machine.
set -euo pipefail

packages=(
  # toolchains and build
  build-essential cmake ninja-build pkg-config git ca-certificates
  g++-mingw-w64-x86-64-posix mingw-w64-tools
  clang libclang-rt-14-dev
  # libraries (header-only ones serve both builds)
  libboost1.81-dev libfmt-dev nlohmann-json3-dev libqrcodegencpp-dev libstb-dev
  libgtest-dev libgmock-dev
  unicode-data libicu-dev
  # Linux shell, and what its tests run it with (a virtual display, a session bus with a
  # tray watcher and a notification server, the web view's WebDriver, X11 from Python).
  # The tests call dbus-run-session (dbus-daemon), dbus-send (dbus-bin, under dunstctl) and
  # gdbus (libglib2.0-bin) themselves, so those are named even though others pull them in;
  # dbus-x11 is the session bus dunst asks for that needs no systemd. GLib from Python reads
  # desktop entries and dunst's history (`dunstctl history` would need busctl, i.e. systemd).
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libnotify-dev
  webkit2gtk-driver dunst haskell-status-notifier-item-utils dbus-x11 python3-xlib
  dbus-daemon dbus-bin libglib2.0-bin
  python3-gi gir1.2-glib-2.0
  # test tools
  wine wine64 xvfb xauth iproute2 procps python3 python3-websockets python3-zeroconf
  avahi-daemon avahi-utils pngcheck zbar-tools
  chromium
  # source package of the QR library for the Windows build
  dpkg-dev xz-utils
)

# Node.js for the page tests: Debian's own unless a node with npm is already installed.
if ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: run as root (apt-get needs it)" >&2
  exit 1
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # avahi-daemon must never start on the host: its adverts would reach the real network.
  # Tests run their own daemon inside a private network namespace.
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' > /usr/sbin/policy-rc.d
    chmod +x /usr/sbin/policy-rc.d
    trap 'rm -f /usr/sbin/policy-rc.d' EXIT
  fi
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The WebView2 SDK for the Windows window, from NuGet through the .NET SDK.
bash "$(dirname "$0")/restore-webview2.sh"

# playwright-core for the page tests, exactly as locked; it drives Debian's chromium and
# never downloads a browser of its own.
web_tests="$(dirname "$0")/../tests/web"
if ! cmp -s "$web_tests/package-lock.json" "$web_tests/node_modules/.installed-lock.json"; then
  echo "install-deps: npm ci in tests/web"
  (cd "$web_tests" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
  cp "$web_tests/package-lock.json" "$web_tests/node_modules/.installed-lock.json"
fi
