#!/usr/bin/env bash
# Benchmark, not a test: installs a generated game of about 1 GiB from nginx on
# loopback with the launcher's synchronisation, with the front end's per-chunk
# delay of 8 ms and with none, and in the same run downloads the same files
# with `curl --parallel --parallel-max 4` (no check at all) and with
# `aria2c -j4` followed by `sha256sum -c`. On the installed game it then times
# 200 idle snapshots against a bare stat of every file, and a repair against
# `openssl dgst -sha256` over the same files, one process at a time and eight
# at once (over eight lists of about equal bytes). Prints times, rates and
# ratios against the goals: an install at most 3 times curl with the front
# end's 8 ms per-chunk delay and at most 0.6 times curl without it.
set -euo pipefail
cd "$(dirname "$0")/../.."

bash scripts/install-deps.sh
if ! command -v aria2c >/dev/null; then
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends aria2
fi

cmake --preset bench >/dev/null
cmake --build --preset bench --target varnis-bench-install >/dev/null

repo=$(pwd)
work=$repo/build/bench-data
mkdir -p "$work"
source scripts/bench/nginx.sh
port=$(free_bench_port)
base="http://127.0.0.1:$port"
python3 scripts/bench/dataset.py "$work" "$base"
start_bench_nginx "$work/content" "$work/nginx" "$port"

fresh() {
  rm -rf "$work/out"
  mkdir -p "$work/out"
  sync
}

now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }

# Warm the server's page cache so that no run pays for the first read.
fresh
(cd "$work/out" && curl -sS --no-progress-meter --parallel --parallel-max 4 --create-dirs --config "$work/curl.cfg")

fresh
t0=$(now)
(cd "$work/out" && curl -sS --no-progress-meter --parallel --parallel-max 4 --create-dirs --config "$work/curl.cfg")
t1=$(now)
curl_s=$(calc "$t1 - $t0")

fresh
t0=$(now)
aria2c -q -j4 -x1 --file-allocation=none --allow-overwrite=true --auto-file-renaming=false \
  --dir="$work/out" --input-file="$work/aria2.txt"
(cd "$work/out" && sha256sum --quiet -c "$work/sha256sums.txt")
t1=$(now)
aria2_s=$(calc "$t1 - $t0")

bench_bin=$repo/build/bench/bench/varnis-bench-install

fresh
result8=$(cd "$work" && "$bench_bin" manifest.json "$base" out 8)
ours8_s=$(awk '/^install_seconds/ {print $2}' <<<"$result8")

fresh
result=$(cd "$work" && "$bench_bin" manifest.json "$base" out 0 --idle-and-repair)
field() { awk -v key="$1" '$1 == key {print $2}' <<<"$result"; }
ours_s=$(field install_seconds)

# The same files as the repair reads, warm in the page cache as for it.
awk '{print $2}' "$work/sha256sums.txt" >"$work/paths.txt"
total_bytes=$(python3 -c 'import json, sys; print(sum(f["size"] for f in json.load(open(sys.argv[1]))["files"]))' "$work/manifest.json")
t0=$(now)
(cd "$work/out" && xargs -a "$work/paths.txt" -n 400 openssl dgst -sha256 >/dev/null)
t1=$(now)
openssl_serial_gbs=$(calc "$total_bytes / 1e9 / ($t1 - $t0)")
# Eight lists of about equal bytes (largest file first into the lightest list),
# so that no process is left with the large file and a share of the rest.
python3 - "$work/sha256sums.txt" "$work/manifest.json" "$work/share" 8 <<'PY'
import json, sys
sums, manifest, prefix, count = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
sizes = {f["path"]: f["size"] for f in json.load(open(manifest))["files"]}
paths = [line.split(None, 1)[1].strip() for line in open(sums)]
shares = [[0, []] for _ in range(count)]
for path in sorted(paths, key=lambda p: -sizes[p]):
    lightest = min(shares, key=lambda share: share[0])
    lightest[0] += sizes[path]
    lightest[1].append(path)
for i, (_, share) in enumerate(shares):
    with open(f"{prefix}-{i}.txt", "w") as out:
        out.writelines(p + "\n" for p in share)
PY
t0=$(now)
(
  cd "$work/out"
  for i in $(seq 0 7); do
    xargs -a "$work/share-$i.txt" -n 400 openssl dgst -sha256 >/dev/null &
  done
  wait
)
t1=$(now)
openssl_parallel_gbs=$(calc "$total_bytes / 1e9 / ($t1 - $t0)")
rm -rf "$work/out" "$work/logs"

printf '%-50s %8.2f GB/s\n' "repair (re-hash of the installed set)" "$(field repair_gb_per_s)"
printf '%-50s %8.2f GB/s\n' "  openssl dgst -sha256, one at a time" "$openssl_serial_gbs"
printf '%-50s %8.2f GB/s\n' "  openssl dgst -sha256, 8 in parallel" "$openssl_parallel_gbs"
printf '%-50s %8.3f ms p50 %8.3f ms p99\n' "idle snapshot of the installed game" \
  "$(field idle_snapshot_p50_ms)" "$(field idle_snapshot_p99_ms)"
printf '%-50s %8.3f ms p50 %8.3f ms p99\n' "  bare stat of every file" \
  "$(field bare_stat_p50_ms)" "$(field bare_stat_p99_ms)"
printf '%-50s %8.3f ms p50\n' "  the snapshot command's manifest copy" "$(field manifest_copy_p50_ms)"
printf '%-50s %8.3f ms (asked at most once a second)\n' "  one free-space probe (df)" "$(field df_probe_ms)"
printf '%-50s %8.2f s  %6.2f x curl (goal <= 3)\n' "install, throttleMs 8" "$ours8_s" \
  "$(calc "$ours8_s / $curl_s")"
printf '%-50s %8.2f s  %6.2f x curl (goal <= 0.6)\n' "install, throttleMs 0" "$ours_s" \
  "$(calc "$ours_s / $curl_s")"
printf '%-50s %8.2f s\n' "  curl --parallel --parallel-max 4 (download only)" "$curl_s"
printf '%-50s %8.2f s  %6.2f x launcher at 0\n' "  aria2c -j4 + sha256sum -c" "$aria2_s" \
  "$(calc "$aria2_s / $ours_s")"
