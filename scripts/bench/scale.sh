#!/usr/bin/env bash
# Benchmark, not a test: games of a realistic size. Generates signed games of
# 1,000, 10,000, 50,000 and 150,000 files of 4 KiB and one of 4 files of 1 GiB
# (about 4.9 GiB in build/bench-scale, reused by later runs), serves them with nginx
# on loopback and drives the release build's varnis-headless through each:
# the manifest fetch beside `openssl pkeyutl -verify` plus a parse of the same
# bytes, the install beside `curl --parallel --parallel-max 4` over the same
# files, the peak RSS of both, snapshot latencies idle, during the install and
# right after a restart, and the longest wait of a `get_launcher_settings`
# sent during each. `bash scripts/bench/scale.sh small-1k` runs one game.
set -euo pipefail
cd "$(dirname "$0")/../.."

bash scripts/build-release.sh >/dev/null

repo=$(pwd)
root=$repo/build/bench-scale
mkdir -p "$root"
python3 scripts/bench/scale.py generate "$root" build/release/src/manifest/tools/varnis-manifest-sign \
  build/dev-keys/manifest-signing.pem "$@"

source scripts/bench/nginx.sh
port=$(free_bench_port)
base="http://127.0.0.1:$port"
start_bench_nginx "$root" "$root/nginx" "$port"

python3 scripts/bench/scale.py run "$root" "$base" "$repo/build/release/src/shell/headless/varnis-headless" "$@"
