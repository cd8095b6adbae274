#!/usr/bin/env bash
# One client against the shop's terminals (not part of the tests): 1000
# connections that each send half a request and then one byte every 3 s,
# reconnecting when closed; meanwhile one normal query a second, timed.
# Runs prelume-server with its defaults and nginx-light beside it, and prints
# the median and the worst answer time of each (loopback only).
#   bash bench/server/drip.sh [BUILD_DIR]    (default build)
# Environment: CONNECTIONS (default 1000), SECONDS_PER_SERVER (default 20).
set -euo pipefail
cd "$(dirname "$0")/../.."

build="${1:-build}"
server="$build/server/prelume-server"
connections="${CONNECTIONS:-1000}"
duration="${SECONDS_PER_SERVER:-20}"
[ -x "$server" ] || { echo "drip: build prelume-server in $build first" >&2; exit 1; }
ulimit -n "$(ulimit -Hn)"

work="$(mktemp -d /tmp/prelume-drip.XXXXXX)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

source bench/server/common.sh

drip() {  # port name
  python3 - "$1" "$2" "$connections" "$duration" <<'PY'
import selectors, socket, statistics, sys, time
port, name, count, duration = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
half = b"GET /barcode?param=7899567248924 HTTP/1.1\r\nHost: x\r\nX-"
def opened():
    s = socket.socket()
    s.setblocking(False)
    s.connect_ex(("127.0.0.1", port))
    return s
drippers = [opened() for _ in range(count)]
sent_half = [False] * count
def query():
    start = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
            s.sendall(b"GET /barcode?param=7899567248924 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
            data = s.recv(4096)
            return (time.monotonic() - start) * 1000 if data.startswith(b"HTTP/1.1 200") else None
    except OSError:
        return None
times, failed, reconnects = [], 0, 0
end = time.monotonic() + duration
next_drip = time.monotonic()
while time.monotonic() < end:
    if time.monotonic() >= next_drip:
        for i, s in enumerate(drippers):
            try:
                s.send(b"a" if sent_half[i] else half)
                sent_half[i] = True
            except OSError as e:
                if e.errno in (11, 115):  # still connecting or its buffer is full
                    continue
                s.close()
                drippers[i] = opened()
                sent_half[i] = False
                reconnects += 1
        next_drip += 3
    t = query()
    if t is None:
        failed += 1
    else:
        times.append(t)
    time.sleep(1)
times.sort()
print(f"{name:16} {len(times)} queries answered, median {statistics.median(times) if times else float('nan'):.1f} ms, "
      f"worst {times[-1] if times else float('nan'):.1f} ms, {failed} failed, {reconnects} dripping reconnects")
PY
}

catalogue="$work/catalogue.db"  # created with the demo catalogue
port=$(free_port)
# All clients of this script share 127.0.0.1, so the address limit is raised
# out of the way: the figure is for the head deadline and the connection limit.
"$server" serve --listen "127.0.0.1:$port" --catalogue "$catalogue" --quiet --per-address-limit 100000 \
  2>"$work/serve.log" &
pids+=($!)
wait_port "$port"
curl -s "http://127.0.0.1:$port/barcode?param=7899567248924" > "$work/page.html"
drip "$port" "prelume-server"

nginx_port=$(free_port)
mkdir -p "$work/www" "$work/nginx-tmp"
cp "$work/page.html" "$work/www/page.html"
chmod a+rx "$work" "$work/www" && chmod a+r "$work/www/page.html"
cat > "$work/nginx.conf" <<CONF
worker_processes auto;
worker_rlimit_nofile 20000;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx-tmp;
  proxy_temp_path $work/nginx-tmp;
  fastcgi_temp_path $work/nginx-tmp;
  uwsgi_temp_path $work/nginx-tmp;
  scgi_temp_path $work/nginx-tmp;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
    location /barcode { default_type "text/html; charset=utf-8"; try_files /page.html =404; }
  }
}
CONF
nginx -c "$work/nginx.conf" -p "$work"
wait_port "$nginx_port"
drip "$nginx_port" "nginx"
