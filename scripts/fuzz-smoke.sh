#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each briefly. FUZZ_SECONDS sets how long
# each one runs (README: a longer run); JOBS, as for the other builds, how many compile at once.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-30}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${JOBS:-$(nproc)}"
targets=$(find build/fuzz -maxdepth 3 -type f -name 'fuzz_*' -perm -u+x | sort)
if [ -z "$targets" ]; then
  echo "fuzz-smoke: no fuzz targets yet"
  exit 0
fi
# The targets run side by side, each into its own log, so the smoke run takes one target's time.
pids=()
for t in $targets; do
  name=$(basename "$t")
  corpus="build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds="tests/fuzz/seeds/$name"
  echo "fuzz-smoke: $name for ${seconds}s"
  "$t" -max_total_time="$seconds" -print_final_stats=1 "$corpus" $( [ -d "$seeds" ] && echo "$seeds" ) \
    >"build/fuzz/$name.log" 2>&1 &
  pids+=($!)
done
failed=0
i=0
for t in $targets; do
  name=$(basename "$t")
  if wait "${pids[$i]}"; then
    tail -n 4 "build/fuzz/$name.log"
  else
    echo "fuzz-smoke: $name failed:"
    tail -n 60 "build/fuzz/$name.log"
    failed=1
  fi
  i=$((i + 1))
done
[ "$failed" = 0 ] || exit 1
echo "fuzz-smoke: all targets ran without a crash"
