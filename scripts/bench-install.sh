#!/usr/bin/env bash
# Benchmark, not a test: installs a generated game of about 1 GiB from nginx on
# loopback with the launcher's synchronisation (no per-chunk delay) and, in the
# same run, downloads the same files with `curl --parallel --parallel-max 4`
# (no check at all) and with `aria2c -j4` followed by `sha256sum -c`. Then
# times an idle snapshot of the installed game. Prints times and ratios.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
if ! command -v aria2c >/dev/null; then
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends aria2
fi

cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVARNIS_BUILD_TESTS=OFF -DVARNIS_BUILD_BENCH=ON >/dev/null
cmake --build build/bench --target varnis-bench-install >/dev/null

repo=$(pwd)
work=$repo/build/bench-data
mkdir -p "$work/nginx"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
base="http://127.0.0.1:$port"
python3 scripts/bench_dataset.py "$work" "$base"

nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
cat >"$work/nginx/nginx.conf" <<CONF
daemon off;
master_process off;
pid "$work/nginx/nginx.pid";
error_log "$work/nginx/error.log" warn;
events { worker_connections 256; }
http {
    access_log off;
    client_body_temp_path "$work/nginx/client_body";
    proxy_temp_path "$work/nginx/proxy";
    fastcgi_temp_path "$work/nginx/fastcgi";
    uwsgi_temp_path "$work/nginx/uwsgi";
    scgi_temp_path "$work/nginx/scgi";
    default_type application/octet-stream;
    sendfile on;
    keepalive_requests 100000;
    server {
        listen 127.0.0.1:$port;
        root "$work/content";
    }
}
CONF
"$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" &
nginx_pid=$!
trap 'kill $nginx_pid 2>/dev/null; wait $nginx_pid 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  curl -s -o /dev/null "$base/" && break
  sleep 0.05
done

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

fresh
result=$(cd "$work" && "$repo/build/bench/bench/varnis-bench-install" manifest.json "$base" out)
ours_s=$(awk '/^install_seconds/ {print $2}' <<<"$result")
idle_ms=$(awk '/^idle_snapshot_ms/ {print $2}' <<<"$result")
df_ms=$(awk '/^df_probe_ms/ {print $2}' <<<"$result")
rm -rf "$work/out" "$work/logs"

printf '%-44s %8.2f s\n' "launcher install (download + SHA-256)" "$ours_s"
printf '%-44s %8.2f s\n' "curl --parallel-max 4 (download only)" "$curl_s"
printf '%-44s %8.2f s\n' "aria2c -j4 + sha256sum -c" "$aria2_s"
printf '%-44s %8.2f ms\n' "idle snapshot of the installed game" "$idle_ms"
printf '%-44s %8.2f ms\n' "  of which the free-space probe (df)" "$df_ms"
printf '%-44s %8.2f (goal <= 1.25)\n' "launcher / curl" "$(calc "$ours_s / $curl_s")"
printf '%-44s %8.2f\n' "launcher / aria2c+sha256sum" "$(calc "$ours_s / $aria2_s")"
