#!/usr/bin/env bash
# mdns-e2e.sh [--wine] [--timeout SECS] TOOL...
# Checks the agent's multicast-DNS advert with foreign clients. Two private network
# namespaces joined by a veth pair: the advert tool (TOOL..., the Linux
# mdns_advertise_tool or "cmake/wine-run.sh mdns_advertise_tool.exe" with --wine) runs
# in the first; avahi-daemon (with a private /run and its own system bus), avahi-browse,
# avahi-resolve and python3-zeroconf (mdns_e2e_check.py) run in the second. Nothing is
# sent outside the two namespaces. Every step has a time limit; cleanup runs on every
# path. Exits 77 (CTest's skip code) with a message where namespaces can't be made.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
wine=0
limit=200
while [ $# -gt 0 ]; do
  case "$1" in
    --wine) wine=1; shift ;;
    --timeout) limit=$2; shift 2 ;;
    *) break ;;
  esac
done
tool=("$@")
# The whole run is bounded: timeout sends TERM, whose trap ends the script through its cleanup.
if [ -z "${QUORVANE_MDNS_E2E_BOUNDED:-}" ]; then
  QUORVANE_MDNS_E2E_BOUNDED=1 exec timeout -k 10 "$limit" "$0" $([ "$wine" = 1 ] && echo --wine) --timeout "$limit" "$@"
fi
[ ${#tool[@]} -gt 0 ] || { echo "usage: mdns-e2e.sh [--wine] [--timeout SECS] TOOL..." >&2; exit 2; }
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: the multicast-DNS end-to-end test needs root (network namespaces)" >&2
  exit 77
fi

# The two namespaces are anonymous (unshare), each held open by a sleeping process and
# entered with nsenter: no /run/netns, so this also works in a chroot.
ns_a="qma$$"; ns_b="qmb$$"
veth_a="${ns_a}v"; veth_b="${ns_b}v"
holder_a=""; holder_b=""
ip_a=10.79.1.1; ip_b=10.79.1.2
tmp=$(mktemp -d)
wine_prefix=""
holder=""
. "$here/wine-prefix-copy.sh"
# Runs on every way out, the time limit's TERM included, and must be done well within the
# time-out's grace (timeout -k): a signal during it is ignored rather than cutting it short.
cleanup() {
  trap '' TERM INT
  exec 7>&- 8>&- 2>/dev/null
  # Every process inside either namespace, found through the descriptors that hold them
  # (below): the time limit's TERM reaches the holders too, and a daemon in a namespace
  # outlives them. The shell's own -ef compares the namespace files (device and inode)
  # without starting a program per process.
  for fd in 5 6; do
    [ -e "/proc/$$/fd/$fd" ] || continue
    for p in /proc/[0-9]*; do
      [ "$p/ns/net" -ef "/proc/$$/fd/$fd" ] && kill -9 "${p#/proc/}" 2>/dev/null
    done
  done
  exec 5<&- 6<&-
  wine_prefix_remove "$wine_prefix"
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'echo "FAIL: interrupted (time limit ${limit}s)" >&2; exit 1' TERM INT

if ! unshare --net true 2>/dev/null; then
  echo "SKIP: cannot create a network namespace here" >&2
  exit 77
fi
# unshare execs sleep in the new namespace: the holder's pid names it.
unshare --net sleep 100000 </dev/null >/dev/null 2>&1 &
holder_a=$!
unshare --net sleep 100000 </dev/null >/dev/null 2>&1 &
holder_b=$!
for h in "$holder_a" "$holder_b"; do
  for _ in $(seq 50); do
    [ -e "/proc/$h/ns/net" ] && ! [ "/proc/$h/ns/net" -ef /proc/self/ns/net ] && break
    sleep 0.05
  done
  [ -e "/proc/$h/ns/net" ] && ! [ "/proc/$h/ns/net" -ef /proc/self/ns/net ] ||
    { echo "FAIL: a namespace holder did not come up" >&2; exit 1; }
  nsenter -t "$h" -n ip link set lo up
done
exec 5<"/proc/$holder_a/ns/net" 6<"/proc/$holder_b/ns/net"
ip link add "$veth_a" netns "$holder_a" type veth peer name "$veth_b" netns "$holder_b"
nsenter -t "$holder_a" -n ip addr add "$ip_a/24" dev "$veth_a"
nsenter -t "$holder_b" -n ip addr add "$ip_b/24" dev "$veth_b"
nsenter -t "$holder_a" -n ip link set "$veth_a" up
nsenter -t "$holder_b" -n ip link set "$veth_b" up

fail() {
  echo "FAIL: $*" >&2
  for f in "$tmp"/*.out "$tmp"/*.err; do
    [ -s "$f" ] && { echo "--- $(basename "$f")" >&2; tail -n 40 "$f" >&2; }
  done
  exit 1
}

# wait_for FILE FIXED-LINE SECS: until FILE holds the line (carriage returns ignored).
wait_for() {
  local deadline=$((SECONDS + $3))
  until [ -e "$1" ] && tr -d '\r' <"$1" | grep -qxF -- "$2"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
}

# The advert tool in the first namespace (under Wine: a prefix and wineserver of its own).
in_a() { QUORVANE_WINEPREFIX="$wine_prefix" nsenter -t "$holder_a" -n -- "$@"; }
if [ "$wine" = 1 ]; then
  base="${QUORVANE_WINEPREFIX:-/tmp/quorvane-wine-$(id -u)/tests}"
  wine_prefix="$(dirname "$base")/mdns-$ns_a"
  wine_prefix_copy "$wine_prefix"
  # One wineserver for every program of the run: left to itself it ends 3 s after its last
  # program, and the next one started just then would reach a server on its way out.
  WINEPREFIX="$wine_prefix" in_a wineserver -p
fi

# agent_state: what the agent's processes are doing, for a start that never came (once, in
# a Windows run on a busy machine, the console host wrote nothing at all in 60 s): their
# kernel states and, under Wine, every thread's stack.
agent_state() {
  echo "--- processes"
  ps -eo pid,ppid,etimes,stat,wchan:30,args | grep -E 'wine|\.exe|quorvane' | grep -v grep || true
  [ "$wine" = 1 ] || return 0
  local wpid
  wpid=$(WINEPREFIX="$wine_prefix" in_a timeout 20 winedbg --command "info process" 2>/dev/null |
    grep -i 'quorvane-agent-console' | awk '{print $1}' | tr -d '=' | head -n1) || true
  echo "--- the console host's threads (winedbg process ${wpid:-not found})"
  if [ -n "$wpid" ]; then
    WINEPREFIX="$wine_prefix" in_a timeout 40 winedbg --command "bt all" "0x$wpid" 2>&1 |
      grep -v 'wine32\|multiarch\|dpkg\|apt-get' || true
  fi
}

# start_advert NAME IP PORT: runs the tool with the name on its first stdin line; fd 7
# keeps its stdin open until the test closes it.
start_advert() {
  rm -f "$tmp/in"; mkfifo "$tmp/in"
  in_a "${tool[@]}" - "$2" "$3" <"$tmp/in" >"$tmp/tool.out" 2>"$tmp/tool.err" &
  tool_pid=$!
  exec 7>"$tmp/in"
  printf '%s\n' "$1" >&7
  wait_for "$tmp/tool.out" "advertising $1._quorvane._tcp.local." 90 || fail "the advert did not start"
}

stop_advert() {
  exec 7>&-
  local deadline=$((SECONDS + 20))
  while kill -0 "$tool_pid" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || fail "the tool did not end after its input closed"
    sleep 0.2
  done
  wait "$tool_pid" || fail "the tool failed"
  wait_for "$tmp/tool.out" "withdrawn" 1 || fail "the tool did not report the withdrawal"
}

# The clients' namespace: a holder process with a private /run, where a system bus and
# avahi-daemon of their own live; every client command enters it with nsenter.
# /run is made private before it is covered, so nothing mounted here reaches the host: the
# whole tree where / is a mount point, else (a chroot) /run itself.
nsenter -t "$holder_b" -n unshare --mount --propagation unchanged \
  bash -c '{ mount --make-rprivate / 2>/dev/null || mount --make-rprivate /run; } && mount -t tmpfs tmpfs /run && mkdir -p /run/dbus /run/avahi-daemon && touch /run/.quorvane-e2e && exec sleep 100000' &
holder=$!
# -r and -w: the holder's root and folder (inside a chroot, entering its mount namespace
# would otherwise land in the real root).
in_b() { nsenter -t "$holder" -m -n -r -w -- "$@"; }
for _ in $(seq 50); do in_b test -e /run/.quorvane-e2e 2>/dev/null && break; sleep 0.1; done
if ! in_b test -e /run/.quorvane-e2e 2>/dev/null; then
  if ! kill -0 "$holder" 2>/dev/null; then
    # The mount namespace could not be set up (seen in a chroot whose / is no mount point).
    echo "SKIP: cannot give avahi a private /run here" >&2
    exit 77
  fi
  fail "the clients' namespace did not come up"
fi
cat >"$tmp/avahi.conf" <<EOF
[server]
host-name=avahi-peer
use-ipv4=yes
use-ipv6=no
allow-interfaces=$veth_b
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
disable-publishing=yes
[reflector]
enable-reflector=no
EOF
in_b dbus-daemon --system --fork --nopidfile >/dev/null || fail "no system bus"
in_b avahi-daemon -f "$tmp/avahi.conf" --no-drop-root --no-chroot --no-rlimits -D 2>"$tmp/avahi.err" ||
  fail "avahi-daemon did not start"
for _ in $(seq 50); do in_b avahi-daemon -c 2>/dev/null && break; sleep 0.1; done

# 1. A PC name longer than one DNS label is refused, not sent as a malformed record.
long=$(printf 'Q%.0s' $(seq 64))
printf '%s\n' "$long" | in_a timeout 90 "${tool[@]}" - "$ip_a" 8765 >"$tmp/long.out" 2>"$tmp/long.err"
wait_for "$tmp/long.out" "error: mDNS service info: instance name '$long' is longer than 63 bytes" 1 ||
  fail "a 64-byte PC name was not refused"
echo "ok: 64-byte PC name refused"

# 2. A fixed LAN address, checked by zeroconf (wire order of TXT, legacy unicast,
#    announcements, goodbyes) and by avahi.
name="Jörg's PC"
avahi_name='J\195\182rg\039s\032PC'  # avahi-browse -p escapes every byte outside printable ASCII and ' '
in_b /usr/bin/python3 "$here/mdns_e2e_check.py" --name "$name" --host j-rg-s-pc.local. \
  --agent-ip "$ip_a" --local-ip "$ip_b" --port 8765 --timeout 90 >"$tmp/zeroconf.out" 2>&1 &
py_pid=$!
wait_for "$tmp/zeroconf.out" "CAPTURING" 20 || fail "the zeroconf checker did not start"
in_b avahi-browse -p _quorvane._tcp >"$tmp/browse.out" 2>&1 &
start_advert "$name" "$ip_a" 8765
deadline=$((SECONDS + 60))
until grep -qE '^(RESOLVED ok|FAIL)' "$tmp/zeroconf.out"; do
  [ $SECONDS -lt $deadline ] || fail "zeroconf checks did not finish"
  sleep 0.2
done
grep -qx "RESOLVED ok" "$tmp/zeroconf.out" || fail "zeroconf checks failed"
echo "ok: zeroconf resolved the advert, legacy unicast and announcements checked"

# avahi keeps TXT strings in a list that it builds by prepending, so avahi-browse prints
# them last first; the wire order is checked by zeroconf above.
expected="=;$veth_b;IPv4;$avahi_name;_quorvane._tcp;local;j-rg-s-pc.local;$ip_a;8765;\"agentMinVersion=1\" \"agentVersion=1\" \"deviceName=J\\195\\182rg's PC\""
in_b timeout 20 avahi-browse -rpt _quorvane._tcp >"$tmp/resolve.out" 2>&1
grep -qxF -- "$expected" "$tmp/resolve.out" || fail "avahi-browse did not resolve the advert as expected: $expected"
in_b timeout 10 avahi-resolve -4 -n j-rg-s-pc.local >"$tmp/host.out" 2>&1
grep -qxF -- "j-rg-s-pc.local	$ip_a" "$tmp/host.out" || fail "avahi-resolve did not find j-rg-s-pc.local"
echo "ok: avahi browsed and resolved the advert"

stop_advert
deadline=$((SECONDS + 30))
until grep -qE '^(GOODBYE ok|FAIL)' "$tmp/zeroconf.out"; do
  [ $SECONDS -lt $deadline ] || fail "zeroconf did not see the withdrawal"
  sleep 0.2
done
grep -qx "GOODBYE ok" "$tmp/zeroconf.out" || fail "zeroconf goodbye checks failed"
wait "$py_pid" || fail "the zeroconf checker failed"
wait_for "$tmp/browse.out" "-;$veth_b;IPv4;$avahi_name;_quorvane._tcp;local" 15 ||
  fail "avahi-browse did not see the service go"
in_b timeout 10 avahi-browse -pt _quorvane._tcp >"$tmp/after.out" 2>&1
grep -qF -- "$avahi_name" "$tmp/after.out" && fail "avahi still lists the service after its withdrawal"
echo "ok: goodbyes seen; the service left zeroconf and avahi"

# 3. No LAN address: the responder fills in the interface's own address. Before the
#    check, a burst of hostile packets, after which it must still answer.
start_advert "DESKTOP-AB12" auto 8770
in_b timeout 60 /usr/bin/python3 "$here/mdns_e2e_check.py" --noise 3000 --local-ip "$ip_b" \
  --agent-ip "$ip_a" --name DESKTOP-AB12 >"$tmp/noise.out" 2>&1 || fail "the responder stopped answering after the noise"
expected="=;$veth_b;IPv4;DESKTOP-AB12;_quorvane._tcp;local;desktop-ab12.local;$ip_a;8770;\"agentMinVersion=1\" \"agentVersion=1\" \"deviceName=DESKTOP-AB12\""
in_b timeout 20 avahi-browse -rpt _quorvane._tcp >"$tmp/auto.out" 2>&1
grep -qxF -- "$expected" "$tmp/auto.out" || fail "the automatic address was not advertised: $expected"
stop_advert
echo "ok: automatic address advertised, still answering after 3000 hostile packets"

# 4. The agent itself (QUORVANE_AGENT_CMD: the console host of this build) advertises on
#    start and withdraws on stop_agent.
if [ -n "${QUORVANE_AGENT_CMD:-}" ]; then
  rm -f "$tmp/agent.in"; mkfifo "$tmp/agent.in"
  mkdir -p "$tmp/data"
  in_a env XDG_DATA_HOME="$tmp/data" COMPUTERNAME=e2e-agent $QUORVANE_AGENT_CMD \
    <"$tmp/agent.in" >"$tmp/agent.out" 2>"$tmp/agent.err" &
  agent_pid=$!
  exec 8>"$tmp/agent.in"
  in_b avahi-browse -p _quorvane._tcp >"$tmp/agent-browse.out" 2>&1 8>&- &
  deadline=$((SECONDS + 60))
  until grep -q '"event":"agent-status","payload":{"running":true' "$tmp/agent.out" 2>/dev/null; do
    if [ $SECONDS -ge $deadline ]; then
      agent_state >&2
      fail "the agent did not start listening"
    fi
    sleep 0.2
  done
  # Started by its own listen-on-launch: the advert names this namespace's address and 8765.
  deadline=$((SECONDS + 30))
  until in_b timeout 10 avahi-browse -rpt _quorvane._tcp 2>/dev/null | tee "$tmp/agent-resolve.out" |
      grep -q "^=;$veth_b;IPv4;.*;$ip_a;8765;\"agentMinVersion=1\" \"agentVersion=1\" \"deviceName="; do
    [ $SECONDS -lt $deadline ] || fail "avahi did not find the agent's advert"
    sleep 0.5
  done
  agent_instance=$(grep "^=;$veth_b;IPv4;.*;$ip_a;8765;" "$tmp/agent-resolve.out" | head -n1 | cut -d';' -f4)
  printf '%s\n' '{"id":1,"cmd":"stop_agent"}' >&8
  wait_for "$tmp/agent-browse.out" "-;$veth_b;IPv4;$agent_instance;_quorvane._tcp;local" 20 ||
    fail "avahi did not see the agent's advert go after stop_agent"
  exec 8>&-
  deadline=$((SECONDS + 30))
  while kill -0 "$agent_pid" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || fail "the agent did not end at the end of its input"
    sleep 0.2
  done
  echo "ok: the agent advertised itself on start and withdrew on stop_agent"
fi

echo "PASS"
