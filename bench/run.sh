#!/usr/bin/env bash
# bench/run.sh [bench_load options...]: builds the load benchmark and runs it inside a private
# network namespace (the agent advertises itself by multicast as soon as it listens; nothing
# may reach the real network). Default: 1, 10 and 100 sessions, 10 s of load per row, the
# commands "bench" (answered by the agent's echo) and list_apps, against the console host
# and against a bare Beast echo server. Prints the summary and keeps it in
# build/linux/bench/last-run.txt. Needs root (network namespaces); exits 77 otherwise.
# Options after the script's name go to bench_load and override the defaults, e.g.
#   bash bench/run.sh --sessions 100 --seconds 5 --agent-log /tmp/agent.log
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/linux"
jobs="${JOBS:-3}"

cd "$root"
cmake --preset linux >/dev/null
cmake --build "$build" --target bench -j "$jobs"

# Bounded: each configuration stops by itself; this is the outer limit for the whole run.
timeout_secs="${BENCH_TIMEOUT:-900}"
set +e
bash "$root/tests/tools/netns-run.sh" --timeout "$timeout_secs" \
  "$build/bench/bench_load" \
  --agent "$build/src/shell/quorvane-agent-console" \
  --echo "$build/bench/bench_echo_server" \
  --sessions 1,10,100 --seconds 10 --commands bench,list_apps \
  "$@" | tee "$build/bench/last-run.txt"
status=${PIPESTATUS[0]}
exit "$status"
