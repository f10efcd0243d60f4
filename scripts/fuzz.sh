#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a fixed time
# (FUZZ_SECONDS, default 10) under AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-10}
cmake --preset fuzz
cmake --build --preset fuzz -j "$(nproc)"

for fuzzer in build/fuzz/tests/fuzz/fuzz_*; do
  name=${fuzzer##*/fuzz_}
  seeds=tests/fuzz/corpus/$name
  work=$(mktemp -d)
  [[ -d $seeds ]] && cp -r "$seeds"/. "$work"/
  echo "fuzzing $name for ${seconds}s"
  "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 "$work" 2>"$work.log" \
    || { tail -50 "$work.log"; echo "fuzzer $name failed"; exit 1; }
  tail -1 "$work.log"
  rm -rf "$work" "$work.log"
done
