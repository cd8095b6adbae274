#!/usr/bin/env bash
# Benchmark of prelume-server (not part of the tests):
#  1. importing 1,000,000 products, beside the sqlite3 shell's .import of the same file;
#  2. wrk at 64 and 1000 connections, keep-alive and not, on loopback, random
#     existing codes, in turn with nginx serving a static page of the same size
#     (ROUNDS rounds, medians and spread), and once beside the same price
#     service on cpp-httplib (the HTTP library that was not chosen);
#  3. one request while 200 silent clients hold connections open, on both libraries.
# Prints each figure and the ratios. Usage:
#   bash bench/server/run.sh [BUILD_DIR]    (default build; needs prelume-server built there)
# Environment: PRODUCTS (default 1000000), DURATION (wrk seconds, default 10), ROUNDS (default 5),
# SERVE_FLAGS (more flags for prelume-server serve, e.g. "--admin-listen 127.0.0.1:0" to measure
# with the shop's page and its lookup statistics on).
set -euo pipefail
cd "$(dirname "$0")/../.."

build="${1:-build}"
server="$build/server/prelume-server"
core=()
for part in pages stats pricing catalogue product base; do core+=("$build/server/libprelume_server_$part.a"); done
core+=("$build/common/libprelume_common.a")
products="${PRODUCTS:-1000000}"
duration="${DURATION:-10}"
connections=64
[ -x "$server" ] && [ -f "$core" ] || { echo "bench: build prelume-server in $build first" >&2; exit 1; }
for tool in wrk nginx sqlite3 curl python3 g++; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (bash scripts/install-deps.sh)" >&2; exit 1; }
done

work="$(mktemp -d /tmp/prelume-bench.XXXXXX)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

source bench/server/common.sh
seconds() { python3 -c "import sys; print(f'{float(sys.argv[1]):.2f}')" "$1"; }
ratio() { python3 -c "import sys; a,b=float(sys.argv[1]),float(sys.argv[2]); print(f'{a/b:.2f}' if b else 'n/a')" "$1" "$2"; }

echo "== catalogue of $products products"
products_csv "$products" "$work/products.csv"

start=$(date +%s.%N)
"$server" import "$work/products.csv" --catalogue "$work/catalogue.db" 2>"$work/import.log"
ours=$(python3 -c "import sys; print(float(sys.argv[2]) - float(sys.argv[1]))" "$start" "$(date +%s.%N)")
start=$(date +%s.%N)
sqlite3 "$work/shell.db" \
  "CREATE TABLE product (barcode TEXT PRIMARY KEY NOT NULL, description TEXT NOT NULL, label1 TEXT NOT NULL, price1 TEXT NOT NULL, label2 TEXT NOT NULL, price2 TEXT) WITHOUT ROWID;" \
  ".import --csv --skip 1 $work/products.csv product"
shell=$(python3 -c "import sys; print(float(sys.argv[2]) - float(sys.argv[1]))" "$start" "$(date +%s.%N)")
echo "import, prelume-server import:  $(seconds "$ours") s"
echo "import, sqlite3 .import:        $(seconds "$shell") s"
echo "import ratio (ours / sqlite3):  $(ratio "$ours" "$shell")"

# One wrk run; prints its wrk_summary.
run_wrk() {  # port connections keepalive(yes|no)
  local header=()
  [ "$3" = no ] && header=(-H "Connection: close")
  PRODUCTS="$products" wrk -t2 -c"$2" -d"${duration}s" --latency "${header[@]}" -s bench/server/random_codes.lua \
    "http://127.0.0.1:$1" > "$work/wrk.txt"
  wrk_summary "$work/wrk.txt"
}
report() {  # name, wrk line
  read -r rps p50 p99 bad errors <<<"$2"
  printf '%-34s %10.0f req/s   p50 %7.3f ms   p99 %7.3f ms   non-2xx %s   socket errors %s\n' "$1" "$rps" "$p50" "$p99" "$bad" "$errors"
}

ulimit -n 65536 2>/dev/null || true
# wrk opens every connection from 127.0.0.1: the per-address limit (a guard
# against one client on a shop's network) would refuse all but 100 of them.
port=$(free_port)
"$server" serve --listen "127.0.0.1:$port" --catalogue "$work/catalogue.db" --quiet \
  --max-connections 4000 --per-address-limit 4000 ${SERVE_FLAGS:-} 2>"$work/serve.log" &
pids+=($!)
wait_port "$port"
curl -s "http://127.0.0.1:$port/barcode?param=7800000000007" > "$work/page.html"
page_bytes=$(wc -c < "$work/page.html")
ours_port=$port

nginx_port=$(free_port)
mkdir -p "$work/www" "$work/nginx-tmp"
cp "$work/page.html" "$work/www/page.html"
chmod a+rx "$work" "$work/www" && chmod a+r "$work/www/page.html"  # nginx workers run as another user
cat > "$work/nginx.conf" <<CONF
worker_processes auto;
worker_rlimit_nofile 65536;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 4096; }
http {
  access_log off;
  keepalive_requests 1000000;
  client_body_temp_path $work/nginx-tmp;
  proxy_temp_path $work/nginx-tmp;
  fastcgi_temp_path $work/nginx-tmp;
  uwsgi_temp_path $work/nginx-tmp;
  scgi_temp_path $work/nginx-tmp;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
    open_file_cache max=16 inactive=60s;
    open_file_cache_valid 60s;
    location /barcode { default_type "text/html; charset=utf-8"; try_files /page.html =404; }
  }
}
CONF
nginx -c "$work/nginx.conf" -p "$work"
wait_port "$nginx_port"
curl -s "http://127.0.0.1:$nginx_port/barcode?param=7800000000007" | cmp -s - "$work/page.html" ||
  echo "bench: nginx did not serve the page" >&2

rounds="${ROUNDS:-5}"
echo "== wrk, ${duration}s a run, random existing codes; $rounds rounds, prelume-server and nginx (static page of $page_bytes bytes) in turn"
: > "$work/runs.txt"
for round in $(seq "$rounds"); do
  for connections in 64 1000; do
    for keepalive in yes no; do
      ours_line=$(run_wrk "$ours_port" "$connections" "$keepalive")
      nginx_line=$(run_wrk "$nginx_port" "$connections" "$keepalive")
      echo "$connections $keepalive $ours_line $nginx_line" >> "$work/runs.txt"
      report "round $round, $connections conn, keep-alive $keepalive: ours" "$ours_line"
      report "round $round, $connections conn, keep-alive $keepalive: nginx" "$nginx_line"
    done
  done
done
echo "== medians of $rounds rounds (spread: lowest-highest of the rounds' ratios)"
python3 - "$work/runs.txt" <<'PY'
import statistics, sys
runs = {}
for line in open(sys.argv[1]):
    f = line.split()
    runs.setdefault((int(f[0]), f[1]), []).append((float(f[2]), float(f[4]), float(f[7]), float(f[9])))
for (connections, keepalive), rows in sorted(runs.items()):
    ratios = [o / n for o, _, n, _ in rows]
    p99s = [op / np_ for _, op, _, np_ in rows]
    print(f"{connections:5d} conn, keep-alive {keepalive:3s}: ours {statistics.median(r[0] for r in rows):8.0f} req/s, "
          f"nginx {statistics.median(r[2] for r in rows):8.0f} req/s, ratio {statistics.median(ratios):.2f} "
          f"({min(ratios):.2f}-{max(ratios):.2f}); p99 ours {statistics.median(r[1] for r in rows):.2f} ms, "
          f"nginx {statistics.median(r[3] for r in rows):.2f} ms, ratio {statistics.median(p99s):.2f}")
PY
kill "$(cat "$work/nginx.pid")"
connections=64

g++ -std=c++20 -O2 -I. $(pkg-config --cflags cpp-httplib) bench/server/httplib_probe.cpp "${core[@]}" \
  $(pkg-config --libs cpp-httplib icu-i18n icu-uc) -lsqlite3 -lpthread -o "$work/httplib_probe"
httplib_port=$(free_port)
"$work/httplib_probe" "$work/catalogue.db" "$httplib_port" 2>/dev/null &
pids+=($!)
wait_port "$httplib_port"
httplib_line=$(run_wrk "$httplib_port" 64 yes)
ours_line=$(run_wrk "$ours_port" 64 yes)
report "prelume-server, 64 conn, keep-alive" "$ours_line"
report "same service on cpp-httplib 0.11.4" "$httplib_line"

read -r ours_rps _ <<<"$ours_line"
read -r httplib_rps _ <<<"$httplib_line"
echo "throughput ratio cpp-httplib / prelume-server: $(ratio "$httplib_rps" "$ours_rps")"

echo "== one request while 200 silent clients hold connections"
silent() {  # port -> seconds for one GET while 200 connections stay silent
  python3 - "$1" <<'PY'
import socket, sys, time, urllib.request
port = int(sys.argv[1])
idle = [socket.create_connection(("127.0.0.1", port)) for _ in range(200)]
time.sleep(0.2)
start = time.time()
try:
    urllib.request.urlopen(f"http://127.0.0.1:{port}/barcode?param=7800000000007", timeout=30).read()
    print(f"{time.time() - start:.3f}")
except Exception as e:
    print(f"failed ({e.__class__.__name__})")
PY
}
echo "prelume-server (libmicrohttpd):  $(silent "$ours_port") s"
echo "cpp-httplib:                     $(silent "$httplib_port") s"
