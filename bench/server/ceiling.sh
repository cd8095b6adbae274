#!/usr/bin/env bash
# prelume-server against the most a page server can do here, and behind a
# reverse proxy (not part of the tests). In turn, round after round, with wrk
# (2 threads) at 64 and 1000 keep-alive connections:
#   ceiling  bench/server/epoll_ceiling.cpp: two threads, one epoll loop each,
#            SO_REUSEPORT, one fixed answer (the page below) per request;
#   ours     prelume-server --quiet --threads 2, random existing codes;
#   nginx    nginx-light serving the same page as a static file, 2 workers;
#   proxied  nginx (2 workers) as a reverse proxy in front of two
#            prelume-servers (--threads 1 each, --trusted-proxy 127.0.0.1,
#            default per-address limit), random existing codes;
#   relayed  the same reverse proxy in front of the nginx above: what a
#            proxy in front of the fastest server there is reaches here.
# Prints each run, then the medians of the rounds and the ratios ours /
# ceiling, nginx / ceiling, proxied / nginx and relayed / nginx, each the median of the
# per-round ratios with their spread (lowest-highest).
#   bash bench/server/ceiling.sh [BUILD_DIR]   (default build-bench; prelume-server built there)
# Environment: PRODUCTS (default 200000), DURATION (wrk seconds, default 5), ROUNDS (default 3).
set -euo pipefail
cd "$(dirname "$0")/../.."

build="${1:-build-bench}"
server="$build/server/prelume-server"
products="${PRODUCTS:-200000}"
duration="${DURATION:-5}"
rounds="${ROUNDS:-3}"
[ -x "$server" ] || { echo "ceiling: build prelume-server in $build first" >&2; exit 1; }
for tool in wrk nginx curl python3 g++; do
  command -v "$tool" >/dev/null || { echo "ceiling: $tool is missing (bash scripts/install-deps.sh)" >&2; exit 1; }
done

work="$(mktemp -d /tmp/prelume-ceiling.XXXXXX)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for conf in static proxy relay; do
    [ -f "$work/$conf.pid" ] && kill "$(cat "$work/$conf.pid")" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
source bench/server/common.sh
ulimit -n 65536 2>/dev/null || true

products_csv "$products" "$work/products.csv" >/dev/null
"$server" import "$work/products.csv" --catalogue "$work/catalogue.db" 2>/dev/null

serve() {  # port, then more flags
  local port="$1"
  shift
  "$server" serve --listen "127.0.0.1:$port" --catalogue "$work/catalogue.db" --quiet "$@" 2>>"$work/serve.log" &
  pids+=($!)
  wait_port "$port"
}
ours_port=$(free_port)
serve "$ours_port" --threads 2 --max-connections 4000 --per-address-limit 4000
curl -s "http://127.0.0.1:$ours_port/barcode?param=7800000000007" > "$work/page.html"
echo "page: $(wc -c < "$work/page.html") bytes"

g++ -std=c++20 -O2 -pthread bench/server/epoll_ceiling.cpp -o "$work/epoll_ceiling"
ceiling_port=$(free_port)
"$work/epoll_ceiling" "$ceiling_port" "$work/page.html" 2 &
pids+=($!)
wait_port "$ceiling_port"

mkdir -p "$work/www" "$work/tmp"
cp "$work/page.html" "$work/www/page.html"
chmod a+rx "$work" "$work/www" && chmod a+r "$work/www/page.html"  # nginx workers run as another user
nginx_conf() {  # name port server-body
  cat > "$work/$1.conf" <<CONF
worker_processes 2;
worker_rlimit_nofile 65536;
pid $work/$1.pid;
error_log $work/$1-error.log;
events { worker_connections 8192; }
http {
  access_log off;
  keepalive_requests 1000000;
  client_body_temp_path $work/tmp; proxy_temp_path $work/tmp; fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp; scgi_temp_path $work/tmp;
  $3
}
CONF
  nginx -c "$work/$1.conf" -p "$work"
  wait_port "$2"
}
nginx_port=$(free_port)
nginx_conf static "$nginx_port" "server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
    open_file_cache max=16 inactive=60s;
    location /barcode { default_type \"text/html; charset=utf-8\"; try_files /page.html =404; }
  }"
upstream1=$(free_port)
serve "$upstream1" --threads 1 --trusted-proxy 127.0.0.1
upstream2=$(free_port)
serve "$upstream2" --threads 1 --trusted-proxy 127.0.0.1
proxy_port=$(free_port)
nginx_conf proxy "$proxy_port" "upstream prices {
    server 127.0.0.1:$upstream1; server 127.0.0.1:$upstream2;
    keepalive 1000; keepalive_requests 1000000;
  }
  server {
    listen 127.0.0.1:$proxy_port;
    location / {
      proxy_pass http://prices; proxy_http_version 1.1;
      proxy_set_header Connection \"\";
      proxy_set_header X-Forwarded-For \$proxy_add_x_forwarded_for;
    }
  }"
curl -s "http://127.0.0.1:$proxy_port/barcode?param=7800000000007" | cmp -s - "$work/page.html" ||
  echo "ceiling: the proxy did not pass the page on" >&2
relay_port=$(free_port)
nginx_conf relay "$relay_port" "upstream pages {
    server 127.0.0.1:$nginx_port;
    keepalive 1000; keepalive_requests 1000000;
  }
  server {
    listen 127.0.0.1:$relay_port;
    location / { proxy_pass http://pages; proxy_http_version 1.1; proxy_set_header Connection \"\"; }
  }"
curl -s "http://127.0.0.1:$relay_port/barcode?param=7800000000007" | cmp -s - "$work/page.html" ||
  echo "ceiling: the proxy in front of nginx did not pass the page on" >&2

run_wrk() {  # port connections
  PRODUCTS="$products" wrk -t2 -c"$2" -d"${duration}s" --latency -s bench/server/random_codes.lua \
    "http://127.0.0.1:$1" > "$work/wrk.txt"
  wrk_summary "$work/wrk.txt"
}
echo "== wrk ${duration}s a run, keep-alive, $rounds rounds; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
: > "$work/runs.txt"
for round in $(seq "$rounds"); do
  for connections in 64 1000; do
    for subject in ceiling ours nginx proxied relayed; do
      port_var="${subject}_port"
      [ "$subject" = proxied ] && port_var=proxy_port
      [ "$subject" = relayed ] && port_var=relay_port
      line=$(run_wrk "${!port_var}" "$connections")
      echo "$round $connections $subject $line" >> "$work/runs.txt"
      read -r rps p50 p99 bad errors <<<"$line"
      printf 'round %s, %4s conn, %-8s %9.0f req/s  p99 %8.3f ms  non-2xx %s  socket errors %s\n' \
        "$round" "$connections" "$subject" "$rps" "$p99" "$bad" "$errors"
    done
  done
done
echo "== medians of $rounds rounds (per-round ratios: median [lowest, highest]); load average: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$work/runs.txt" <<'PY'
import statistics, sys
rps = {}
for line in open(sys.argv[1]):
    f = line.split()
    rps.setdefault((int(f[1]), f[2]), {})[int(f[0])] = float(f[3])
for connections in (64, 1000):
    print(f"{connections:5d} conn: " + ", ".join(
        f"{s} {statistics.median(rps[(connections, s)].values()):8.0f}" for s in ("ceiling", "ours", "nginx", "proxied", "relayed")) + " req/s")
    for a, b in (("ours", "ceiling"), ("nginx", "ceiling"), ("proxied", "nginx"), ("relayed", "nginx")):
        r = [rps[(connections, a)][k] / rps[(connections, b)][k] for k in rps[(connections, a)]]
        print(f"             {a} / {b}: {statistics.median(r):.2f} [{min(r):.2f}, {max(r):.2f}]")
PY
