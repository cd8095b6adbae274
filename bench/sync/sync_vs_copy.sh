#!/usr/bin/env bash
# prelume-server sync of 1,000,000 rows from PostgreSQL into a new SQLite
# catalogue, against the same rows taken out with psql's \copy to a CSV file
# and loaded with prelume-server import. Starts a PostgreSQL 15 server of its
# own in a temporary folder (as the postgres user when run as root), runs the
# two ways interleaved ROUNDS times (default 5), and prints each one's
# median with its spread and the ratio of the medians.
#   bash bench/sync/sync_vs_copy.sh BUILD_DIR [ROUNDS]
set -euo pipefail

build=${1:?usage: bench/sync/sync_vs_copy.sh BUILD_DIR [ROUNDS]}
rounds=${2:-5}
server=$(realpath "$build/server/prelume-server")
bin=/usr/lib/postgresql/15/bin
rows=1000000

work=$(mktemp -d /tmp/prelume-sync-bench-XXXXXX)
as_postgres=()
if [ "$(id -u)" -eq 0 ]; then
  chown postgres:postgres "$work"
  as_postgres=(setpriv --reuid=postgres --regid=postgres --init-groups --)
fi
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
pg_pid=
cleanup() {
  if [ -n "$pg_pid" ]; then kill -INT "$pg_pid" 2>/dev/null || true; wait "$pg_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"${as_postgres[@]}" "$bin/initdb" -D "$work/data" -U postgres -A trust -E UTF8 --locale=C --no-sync >/dev/null
"${as_postgres[@]}" "$bin/postgres" -D "$work/data" -p "$port" -k "$work" -c listen_addresses=127.0.0.1 \
  -c fsync=off -c shared_buffers=128MB 2>"$work/postgres.log" &
pg_pid=$!
for _ in $(seq 1 600); do
  grep -q "ready to accept connections" "$work/postgres.log" && break
  sleep 0.1
done
psql=("$bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$work" -p "$port" -U postgres -d postgres)
"${psql[@]}" -c "CREATE TABLE product AS SELECT lpad(i::text, 13, '0') AS barcode,
  'PRODUTO DE TESTE NUMERO ' || i AS description, 'Varejo' AS label1, (((i % 9999) + 1) / 100.0)::numeric(10,2) AS price1,
  'Atacado' AS label2, (CASE WHEN i % 3 = 0 THEN (i % 9999) / 100.0 END)::numeric(10,2) AS price2
  FROM generate_series(1, $rows) AS i"
"${psql[@]}" -c "VACUUM ANALYZE product"
query="SELECT barcode, description, label1, price1, label2, price2 FROM product"
echo "$query" >"$work/query.sql"
source="postgresql://postgres@127.0.0.1:$port/postgres"

now() { date +%s%N; }
sync_times=() copy_times=()
for round in $(seq 1 "$rounds"); do
  rm -f "$work"/sync.db* "$work"/import.db* "$work/products.csv"
  start=$(now)
  "$server" sync --source "$source" --query-file "$work/query.sql" --catalogue "$work/sync.db" 2>"$work/sync.log" ||
    { cat "$work/sync.log"; exit 1; }
  sync_times+=($(($(now) - start)))
  start=$(now)
  "${psql[@]}" -c "\\copy ($query) to '$work/products.csv' csv header"
  "$server" import "$work/products.csv" --catalogue "$work/import.db" 2>"$work/import.log" ||
    { cat "$work/import.log"; exit 1; }
  copy_times+=($(($(now) - start)))
  echo "round $round: sync ${sync_times[-1]} ns, \\copy + import ${copy_times[-1]} ns" >&2
done
tail -1 "$work/sync.log"

python3 - "${sync_times[*]}" "${copy_times[*]}" <<'PY'
import statistics, sys
sync = [int(t) / 1e9 for t in sys.argv[1].split()]
copy = [int(t) / 1e9 for t in sys.argv[2].split()]
for name, times in (("prelume-server sync", sync), ("psql \\copy + prelume-server import", copy)):
    print(f"{name:38} median {statistics.median(times):6.2f} s  (min {min(times):.2f}, max {max(times):.2f}, {len(times)} runs)")
print(f"ratio sync / (\\copy + import): {statistics.median(sync) / statistics.median(copy):.2f}")
PY
