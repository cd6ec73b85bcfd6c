#!/usr/bin/env bash
# bench/flood.sh [bench_flood options...]: builds bench_flood and the console host and runs
# the flood benchmark (flood.cpp) inside a private network namespace, where the loopback
# addresses 127.0.0.2 on serve as the flood's distinct sources. Needs root; exits 77 where
# it can't make a namespace. The summary is kept in build/linux/bench/last-flood.txt.
#   bash bench/flood.sh                       # every flood (see flood.cpp and README.md)
#   bash bench/flood.sh --mode both           # 10,000 idle connections, then 500 half-sent
#   bash bench/flood.sh --mode prompts        # pairing requests that take the prompts
#   bash bench/flood.sh --mode pongs          # control frames while a command runs (also: pings)
#   bash bench/flood.sh --mode connections    # 5,000 new connections a second
#   bash bench/flood.sh --mode idle --connections 20000 --agent-log /tmp/agent.log
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/linux"
jobs="${JOBS:-3}"
cd "$root"
cmake --preset linux >/dev/null
cmake --build "$build" --target bench_flood quorvane-agent-console -j "$jobs"
set +e
# The agent is started by bench_flood and inherits its raised descriptor limit (as far as
# the hard limit allows).
bash "$root/tests/tools/netns-run.sh" --timeout 900 \
  bash -c 'ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)"; exec "$@"' flood "$build/bench/bench_flood" \
  --agent "${AGENT:-$build/src/shell/quorvane-agent-console}" "$@" | tee "$build/bench/last-flood.txt"
exit "${PIPESTATUS[0]}"
