#!/usr/bin/env bash
# netns-run.sh [--wine] [--timeout SECS] CMD...
# Runs CMD inside a private network namespace, so nothing it starts (the agent advertises
# itself by multicast as soon as it listens) can reach the machine's real network:
# loopback up, plus a veth pair with both ends inside, one end 10.79.0.1/24 with a default
# route, so that the LAN-address lookup answers 10.79.0.1.
# With --wine the command's Windows programs get a wineserver of their own inside the
# namespace (sockets belong to the wineserver): a prefix of their own, ended afterwards.
# Exits 77 (CTest's skip code) with a message where namespaces can't be made.
set -uo pipefail
wine=0
timeout_secs=300
while [ $# -gt 0 ]; do
  case "$1" in
    --wine) wine=1; shift ;;
    --timeout) timeout_secs=$2; shift 2 ;;
    *) break ;;
  esac
done

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: network-namespace tests need root" >&2
  exit 77
fi
ns="qv$$x$RANDOM"
if ! ip netns add "$ns" 2>/dev/null; then
  echo "SKIP: cannot create a network namespace here" >&2
  exit 77
fi
wine_prefix=""
cleanup() {
  if [ -n "$wine_prefix" ]; then
    WINEPREFIX="$wine_prefix" ip netns exec "$ns" wineserver -k >/dev/null 2>&1 || true
  fi
  ip netns pids "$ns" 2>/dev/null | xargs -r kill -9 2>/dev/null
  ip netns del "$ns" 2>/dev/null
  if [ -n "$wine_prefix" ]; then rm -rf "$wine_prefix" "$wine_prefix.lock"; fi
}
trap cleanup EXIT
a="${ns}a"; b="${ns}b"
a=${a:0:15}; b=${b:0:15}
ip -n "$ns" link set lo up
ip link add "$a" netns "$ns" type veth peer name "$b" netns "$ns"
ip -n "$ns" addr add 10.79.0.1/24 dev "$a"
ip -n "$ns" link set "$a" up
ip -n "$ns" link set "$b" up
ip -n "$ns" route add default dev "$a"

if [ "$wine" = 1 ]; then
  # A copy of the booted unit-test prefix saves the 10-20 s boot; a wineserver is per prefix,
  # and this one must start inside the namespace.
  base="${QUORVANE_WINEPREFIX:-/tmp/quorvane-wine-$(id -u)/unit}"
  wine_prefix="$(dirname "$base")/net-$ns"
  if [ -f "$base/.booted" ]; then cp -a "$base" "$wine_prefix"; fi
  export QUORVANE_WINEPREFIX="$wine_prefix"
fi
export QUORVANE_NETNS="$ns"
timeout --kill-after=5 "$timeout_secs" ip netns exec "$ns" "$@"
