#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a fixed time
# (FUZZ_SECONDS, default 10) under AddressSanitizer and UBSan, as many at
# once as there are processors: each fuzzer is one process on one processor,
# so each gets its full time either way.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-10}
cmake --preset fuzz
cmake --build --preset fuzz -j "$(nproc)"

# Runs one fuzzer on a copy of its seeds; prints its last line, or the tail
# of its log and a failure.
fuzz_one() {
  local fuzzer=$1 seconds=$2
  local name=${fuzzer##*/fuzz_}
  local seeds=tests/fuzz/corpus/$name
  local work
  work=$(mktemp -d)
  [[ -d $seeds ]] && cp -r "$seeds"/. "$work"/
  if ! "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
    "$work" 2>"$work.log"; then
    printf 'fuzzing %s for %ss\n%s\nfuzzer %s failed\n' "$name" "$seconds" "$(tail -50 "$work.log")" "$name"
    return 1
  fi
  printf 'fuzzing %s for %ss\n%s\n' "$name" "$seconds" "$(tail -1 "$work.log")"
  rm -rf "$work" "$work.log"
}
export -f fuzz_one

# xargs answers 123 when any run failed; every run still goes to its end.
# shellcheck disable=SC2016 # the inner shell expands them
printf '%s\n' build/fuzz/tests/fuzz/fuzz_* |
  xargs -P "$(nproc)" -I{} bash -c 'fuzz_one "$1" "$2"' _ {} "$seconds"
