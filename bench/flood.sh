#!/usr/bin/env bash
# bench/flood.sh [bench_flood options...]: builds bench_flood and the console host and runs
# the flood benchmark (flood.cpp) inside a private network namespace, where the loopback
# addresses 127.0.0.2 on serve as the flood's distinct sources. Needs root; exits 77 where
# it can't make a namespace. The summary is kept in build/linux/bench/last-flood.txt.
#   bash bench/flood.sh                       # 10,000 idle connections, then 500 half-sent
#   bash bench/flood.sh --mode idle --connections 20000 --agent-log /tmp/agent.log
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/linux"
jobs="${JOBS:-3}"
cd "$root"
cmake --preset linux >/dev/null
cmake --build "$build" --target bench_flood quorvane-agent-console -j "$jobs"
set +e
# The agent is started by bench_flood and inherits its raised descriptor limit.
bash "$root/tests/tools/netns-run.sh" --timeout 900 \
  bash -c 'ulimit -n 65536; exec "$@"' flood "$build/bench/bench_flood" \
  --agent "${AGENT:-$build/src/shell/quorvane-agent-console}" "$@" | tee "$build/bench/last-flood.txt"
exit "${PIPESTATUS[0]}"
