#!/usr/bin/env bash
# Two builds of prelume-server on the same catalogue under the same wrk load
# as run.sh (64 keep-alive connections, random existing codes), run after
# one another in turn (A B A B ...), so that the machine's changing load
# falls on both alike. Prints each run, then the median and spread (min to
# max) of each, and the ratio of the medians B / A. Not part of the tests.
# Usage:
#   bash bench/server/compare.sh A_SERVER B_SERVER
#     e.g. A = prelume-server built from main, B = the same with a change
# Environment: PRODUCTS (default 200000), DURATION (wrk seconds, default 10), RUNS (default 5).
set -euo pipefail
cd "$(dirname "$0")/../.."

a="$1"
b="$2"
products="${PRODUCTS:-200000}"
duration="${DURATION:-10}"
runs="${RUNS:-5}"
for tool in wrk curl python3; do
  command -v "$tool" >/dev/null || { echo "compare: $tool is missing (bash scripts/install-deps.sh)" >&2; exit 1; }
done

work="$(mktemp -d /tmp/prelume-compare.XXXXXX)"
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

source bench/server/common.sh

products_csv "$products" "$work/products.csv" >/dev/null
"$a" import "$work/products.csv" --catalogue "$work/catalogue.db" 2>/dev/null

# One run of one server: prints requests/s and p99 in ms.
run() {
  local port
  port=$(free_port)
  "$1" serve --listen "127.0.0.1:$port" --catalogue "$work/catalogue.db" --quiet 2>/dev/null &
  pid=$!
  wait_port "$port"
  PRODUCTS="$products" wrk -t2 -c64 -d"${duration}s" --latency -s bench/server/random_codes.lua \
    "http://127.0.0.1:$port" > "$work/wrk.txt"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
  local rps p50 p99 bad errors
  read -r rps p50 p99 bad errors <<<"$(wrk_summary "$work/wrk.txt")"
  echo "$rps $p99"
}

: > "$work/a.txt"
: > "$work/b.txt"
for i in $(seq "$runs"); do
  line=$(run "$a"); echo "run $i A: $line req/s p99 ms"; echo "$line" >> "$work/a.txt"
  line=$(run "$b"); echo "run $i B: $line req/s p99 ms"; echo "$line" >> "$work/b.txt"
done
python3 - "$work/a.txt" "$work/b.txt" <<'PY'
import statistics, sys
def load(path):
    rows = [tuple(map(float, line.split())) for line in open(path) if line.strip()]
    return [r[0] for r in rows], [r[1] for r in rows]
(a_rps, a_p99), (b_rps, b_p99) = load(sys.argv[1]), load(sys.argv[2])
for name, rps, p99 in (("A", a_rps, a_p99), ("B", b_rps, b_p99)):
    print(f"{name}: median {statistics.median(rps):9.0f} req/s (spread {min(rps):.0f} to {max(rps):.0f}), "
          f"median p99 {statistics.median(p99):.3f} ms (spread {min(p99):.3f} to {max(p99):.3f})")
print(f"throughput ratio B / A: {statistics.median(b_rps) / statistics.median(a_rps):.3f}")
print(f"p99 ratio B / A:        {statistics.median(b_p99) / statistics.median(a_p99):.3f}")
PY
