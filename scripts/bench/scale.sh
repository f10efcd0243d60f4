#!/usr/bin/env bash
# Benchmark, not a test: games of a realistic size. Generates signed games of
# 1,000, 10,000, 50,000 and 150,000 files of 4 KiB, one of 4 files of 1 GiB
# and one of 16 files of 1 GiB (about 21 GiB in build/bench-scale, reused by
# later runs; a game without the disk room for it is skipped), serves them
# with nginx on loopback and drives the bench build's varnis-headless through
# each: the manifest fetch beside `openssl pkeyutl -verify` plus a parse of
# the same bytes; the install beside `curl --parallel --parallel-max 4` over
# the same files in time, CPU and system calls a file (counted by perf); the
# peak RSS of both; snapshot latencies idle, during the install and right
# after a restart; the restart from spawn to "ready" beside the signature
# check, a parse of the manifest and one os.stat of each file, with its
# system calls a file; the longest wait of a `get_launcher_settings` sent
# during each, after the restart beside an idle control process sampled at
# the same time; and the load average. `bash scripts/bench/scale.sh small-1k`
# runs one game; run it under `taskset -c CPUS` to pin everything it starts.
# VARNIS_BENCH_STAGE=restart runs the restart beside its peer alone, on a game
# the launcher installs once into build/bench-scale/work and keeps there.
set -euo pipefail
cd "$(dirname "$0")/../.."

bash scripts/install-deps.sh
bash scripts/build-ui.sh >/dev/null
cmake --preset bench >/dev/null
cmake --build --preset bench -j "${VARNIS_BUILD_JOBS:-4}" >/dev/null

repo=$(pwd)
root=$repo/build/bench-scale
mkdir -p "$root"
python3 scripts/bench/scale.py generate "$root" build/bench/src/manifest/tools/varnis-manifest-sign \
  build/dev-keys/manifest-signing.pem "$@"

source scripts/bench/nginx.sh
port=$(free_bench_port)
base="http://127.0.0.1:$port"
start_bench_nginx "$root" "$root/nginx" "$port"

python3 scripts/bench/scale.py run "$root" "$base" "$repo/build/bench/src/shell/headless/varnis-headless" "$@"
