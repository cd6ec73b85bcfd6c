#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each briefly. FUZZ_SECONDS sets how long
# each one runs (README: a longer run).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-30}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
targets=$(find build/fuzz -maxdepth 3 -type f -name 'fuzz_*' -perm -u+x | sort)
if [ -z "$targets" ]; then
  echo "fuzz-smoke: no fuzz targets yet"
  exit 0
fi
for t in $targets; do
  name=$(basename "$t")
  corpus="build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds="tests/fuzz/seeds/$name"
  echo "fuzz-smoke: $name for ${seconds}s"
  "$t" -max_total_time="$seconds" -print_final_stats=1 "$corpus" $( [ -d "$seeds" ] && echo "$seeds" ) 2>&1 | tail -n 4
done
echo "fuzz-smoke: all targets ran without a crash"
