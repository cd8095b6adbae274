#!/usr/bin/env bash
# Benchmark of the PostgreSQL catalogue beside the SQLite file (not part of
# the tests). A PostgreSQL 15 cluster of its own in a temporary folder, on a
# free loopback port (as the tests start theirs). In ROUNDS interleaved
# rounds, each kind in turn:
#  1. importing PRODUCTS products (default 1,000,000) from one CSV file;
#  2. serve's start: from the command to "listening" (reading the whole
#     catalogue into memory);
#  3. wrk, 64 connections, keep-alive, random existing codes.
# Prints each round, then medians, spread (lowest-highest) and the ratio
# PostgreSQL / SQLite. Usage:
#   bash bench/server/postgres.sh [BUILD_DIR]    (default build; needs prelume-server built there)
# Environment: PRODUCTS (default 1000000), DURATION (wrk seconds, default 10), ROUNDS (default 5).
set -euo pipefail
cd "$(dirname "$0")/../.."

build="${1:-build}"
server="$build/server/prelume-server"
products="${PRODUCTS:-1000000}"
duration="${DURATION:-10}"
rounds="${ROUNDS:-5}"
pgbin=/usr/lib/postgresql/15/bin
[ -x "$server" ] || { echo "bench: build prelume-server in $build first" >&2; exit 1; }
for tool in wrk curl python3 "$pgbin/initdb" "$pgbin/pg_ctl"; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (bash scripts/install-deps.sh)" >&2; exit 1; }
done

work="$(mktemp -d /tmp/prelume-bench-pg.XXXXXX)"
chmod 755 "$work"
pids=()
# PostgreSQL refuses to run as root: then it runs as the postgres user.
as_pg() { if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -f "$work/pg/postmaster.pid" ] && as_pg "$pgbin/pg_ctl" -D "$work/pg" -m fast stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

source bench/server/common.sh
now() { date +%s.%N; }
since() { python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.2f}')" "$1" "$(now)"; }

echo "== PostgreSQL 15 cluster in $work/pg"
mkdir "$work/pg" "$work/pgsock"
[ "$(id -u)" = 0 ] && chown postgres: "$work/pg" "$work/pgsock"
as_pg "$pgbin/initdb" -D "$work/pg" -U postgres -A trust -E UTF8 --locale=C >/dev/null
pg_port=$(free_port)
# The defaults of a packaged server but for memory: a dedicated database
# host would give it more.
as_pg "$pgbin/pg_ctl" -D "$work/pg" -l "$work/pgsock/pg.log" -w \
  -o "-p $pg_port -k $work/pgsock -c listen_addresses=127.0.0.1 -c shared_buffers=256MB" start >/dev/null
as_pg "$pgbin/psql" -X -q -h "$work/pgsock" -p "$pg_port" -U postgres -c "CREATE DATABASE prelume"
pg_uri="postgresql://postgres@127.0.0.1:$pg_port/prelume"

echo "== catalogue of $products products"
products_csv "$products" "$work/products.csv"

# One wrk run; prints "requests/s p99(ms) non2xx".
run_wrk() {  # port
  PRODUCTS="$products" wrk -t2 -c64 -d"${duration}s" --latency -s bench/server/random_codes.lua \
    "http://127.0.0.1:$1" > "$work/wrk.txt"
  local rps p50 p99 bad errors
  read -r rps p50 p99 bad errors <<<"$(wrk_summary "$work/wrk.txt")"
  echo "$rps $p99 $bad"
}

# Starts serve on `catalogue`; sets serve_seconds (to "listening"), serve_port and serve_pid.
start_serve() {  # catalogue log
  local start
  serve_port=$(free_port)
  start=$(now)
  "$server" serve --listen "127.0.0.1:$serve_port" --catalogue "$1" --quiet \
    --max-connections 4000 --per-address-limit 4000 2>"$2" &
  serve_pid=$!
  pids+=("$serve_pid")
  for _ in $(seq 6000); do grep -q "listening on" "$2" && break; sleep 0.01; done
  grep -q "listening on" "$2" || { echo "bench: serve did not start: $(cat "$2")" >&2; exit 1; }
  serve_seconds=$(since "$start")
}

ulimit -n 65536 2>/dev/null || true
: > "$work/runs.txt"
for round in $(seq "$rounds"); do
  for kind in sqlite postgres; do
    catalogue="$work/catalogue.db"
    [ "$kind" = postgres ] && catalogue="$pg_uri"
    start=$(now)
    "$server" import "$work/products.csv" --catalogue "$catalogue" 2>"$work/import.log" ||
      { cat "$work/import.log" >&2; exit 1; }
    import_s=$(since "$start")
    start_serve "$catalogue" "$work/serve-$kind.log"
    start_s=$serve_seconds port=$serve_port pid=$serve_pid
    curl -sf -o /dev/null "http://127.0.0.1:$port/barcode?param=7800000000007" ||
      echo "bench: $kind does not serve 7800000000007" >&2
    read -r rps p99 bad <<<"$(run_wrk "$port")"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    echo "$kind $import_s $start_s $rps $p99 $bad" >> "$work/runs.txt"
    printf 'round %d %-8s import %7.2f s   serve start %6.2f s   wrk 64 keep-alive %9.0f req/s  p99 %7.3f ms  non-2xx %s\n' \
      "$round" "$kind" "$import_s" "$start_s" "$rps" "$p99" "$bad"
  done
done

echo "== medians of $rounds rounds (lowest-highest), ratio PostgreSQL / SQLite (median of the rounds' ratios)"
python3 - "$work/runs.txt" <<'PY'
import statistics, sys
rows = {"sqlite": [], "postgres": []}
for line in open(sys.argv[1]):
    f = line.split()
    rows[f[0]].append([float(x) for x in f[1:5]])
names = ["import (s)", "serve start (s)", "wrk 64 keep-alive (req/s)", "wrk p99 (ms)"]
for i, name in enumerate(names):
    s = [r[i] for r in rows["sqlite"]]
    p = [r[i] for r in rows["postgres"]]
    ratios = [b / a for a, b in zip(s, p) if a]
    print(f"{name:27s} SQLite {statistics.median(s):10.2f} ({min(s):.2f}-{max(s):.2f})   "
          f"PostgreSQL {statistics.median(p):10.2f} ({min(p):.2f}-{max(p):.2f})   "
          f"ratio {statistics.median(ratios):.2f} ({min(ratios):.2f}-{max(ratios):.2f})")
PY
