#!/usr/bin/env bash
# bench/run.sh [bench_load options...]: builds the benchmark and runs it inside a private
# network namespace (the agent advertises itself by multicast as soon as it listens; nothing
# may reach the real network). Default: the load mode, 1, 10 and 100 sessions, three runs
# of 5 s per row, the commands "bench" (answered by the agent's echo) and list_apps (the
# whole catalog, one query again, another word each time, words typed letter by letter)
# over a generated catalog of 10,000 manual applications, against the
# console host and against a bare Beast echo server with as many network workers. Prints the
# summary and keeps it in build/linux/bench/last-<mode>.txt. Needs root (network
# namespaces); exits 77 otherwise. Options after the script's name go to bench_load, e.g.
#   bash bench/run.sh --sessions 100 --seconds 5 --agent-log /tmp/agent.log
#   bash bench/run.sh --mode callgrind        # instructions, allocations, locks per command
#   bash bench/run.sh --mode startup          # start to listening and to the first page
#   bash bench/run.sh --mode idle             # wake-ups per second while idle, idle memory
#   bash bench/run.sh --mode latency          # trusted handshake, prompt pairing, superseding
#   bash bench/run.sh --mode interference --catalog 100000   # echo beside a searching phone
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/linux"
jobs="${JOBS:-3}"

mode=load
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  if [ "${args[$i]}" = "--mode" ] && [ $((i + 1)) -lt ${#args[@]} ]; then mode="${args[$((i + 1))]}"; fi
done

# The start-up mode counts instructions under callgrind too.
if { [ "$mode" = callgrind ] || [ "$mode" = startup ]; } && ! command -v callgrind_control >/dev/null; then
  apt-get update >/dev/null && apt-get install -y valgrind >/dev/null
fi

cd "$root"
cmake --preset linux >/dev/null
cmake --build "$build" --target bench -j "$jobs"

# Bounded: each configuration stops by itself; this is the outer limit for the whole run.
timeout_secs="${BENCH_TIMEOUT:-1800}"
set +e
bash "$root/tests/tools/netns-run.sh" --timeout "$timeout_secs" \
  "$build/bench/bench_load" \
  --agent "$build/src/shell/quorvane-agent-console" \
  --echo "$build/bench/bench_echo_server" \
  "$@" | tee "$build/bench/last-$mode.txt"
status=${PIPESTATUS[0]}
exit "$status"
