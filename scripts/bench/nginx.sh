# shellcheck shell=bash
# Sourced by the benchmarks: serves a directory with nginx on loopback.
#   start_bench_nginx ROOT STATE_DIR PORT
# serves ROOT at http://127.0.0.1:PORT, keeps its files in STATE_DIR, sets
# bench_nginx_pid and stops nginx when the calling script exits.
start_bench_nginx() {
  local root=$1 state=$2 port=$3
  mkdir -p "$state"
  local nginx_bin
  nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
  cat >"$state/nginx.conf" <<CONF
daemon off;
master_process off;
pid "$state/nginx.pid";
error_log "$state/error.log" warn;
events { worker_connections 256; }
http {
    access_log off;
    client_body_temp_path "$state/client_body";
    proxy_temp_path "$state/proxy";
    fastcgi_temp_path "$state/fastcgi";
    uwsgi_temp_path "$state/uwsgi";
    scgi_temp_path "$state/scgi";
    default_type application/octet-stream;
    sendfile on;
    keepalive_requests 100000;
    server {
        listen 127.0.0.1:$port;
        root "$root";
    }
}
CONF
  "$nginx_bin" -p "$state" -c "$state/nginx.conf" -e "$state/error.log" &
  bench_nginx_pid=$!
  trap 'kill $bench_nginx_pid 2>/dev/null; wait $bench_nginx_pid 2>/dev/null || true' EXIT
  for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$port/" && return 0
    sleep 0.05
  done
}

# A free port on loopback.
free_bench_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
