#!/usr/bin/env bash
# netns-run.sh [--wine] [--timeout SECS] CMD...
# Runs CMD inside a private network namespace, so nothing it starts (the agent advertises
# itself by multicast as soon as it listens) can reach the machine's real network:
# loopback up, plus a veth pair with both ends inside, one end 10.79.0.1/24 with a default
# route, so that the LAN-address lookup answers 10.79.0.1. The namespace is anonymous
# (unshare): it goes away with its last process, and needs no /run/netns.
# With --wine the command's Windows programs get a wineserver of their own inside the
# namespace (sockets belong to the wineserver): a copy of the prefix, ended afterwards.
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
if ! unshare --net true 2>/dev/null; then
  echo "SKIP: cannot create a network namespace here" >&2
  exit 77
fi

wine_prefix=""
. "$(dirname "$0")/wine-prefix-copy.sh"
# Also after a time-out: the namespace's wineserver is persistent (below) and is ended here
# whatever became of the command.
trap 'wine_prefix_remove "$wine_prefix"' EXIT
if [ "$wine" = 1 ]; then
  # A copy of the booted unit-test prefix saves the 10-20 s boot; a wineserver is per
  # prefix, and this one must start inside the namespace.
  base="${QUORVANE_WINEPREFIX:-/tmp/quorvane-wine-$(id -u)/tests}"
  wine_prefix="$(dirname "$base")/net-$$-$RANDOM"
  wine_prefix_copy "$wine_prefix"
  export QUORVANE_WINEPREFIX="$wine_prefix"
fi

timeout --kill-after=5 "$timeout_secs" unshare --net -- bash -c '
  set -e
  ip link set lo up
  ip link add qv0 type veth peer name qv1
  ip addr add 10.79.0.1/24 dev qv0
  ip link set qv0 up
  ip link set qv1 up
  ip route add default dev qv0
  # The wineserver stays for the whole run: left to itself it ends 3 s after its last
  # program, and an agent started just then would reach a server on its way out.
  wine=$1
  shift
  if [ "$wine" = 1 ]; then WINEPREFIX="$QUORVANE_WINEPREFIX" wineserver -p; fi
  set +e
  "$@"
  status=$?
  if [ "$wine" = 1 ]; then WINEPREFIX="$QUORVANE_WINEPREFIX" wineserver -k >/dev/null 2>&1; fi
  exit $status
' netns-run "$wine" "$@" <&0 &
# Stopped by a signal (by hand, or by a harness), the run ends its command and then itself,
# through the EXIT trap above: bash runs that trap when it exits, not when a signal ends it.
run=$!
trap 'kill -TERM "$run" 2>/dev/null; wait "$run"; exit 143' TERM
trap 'kill -INT "$run" 2>/dev/null; wait "$run"; exit 130' INT
wait "$run"
