#!/usr/bin/env bash
# The benchmarks of keeping the catalogue within a second of the shop, each
# printing its figures against its goal (docs/performance.md, "Prices within
# a second"). Each starts what it needs (PostgreSQL servers of its own in
# temporary folders on free loopback ports, stopped after) and ends it.
#   bash bench/sync/run.sh BUILD_DIR [PART...]
# PARTs, in this order when none is named:
#   latency   commit -> prelume-query, 50 changes each: SQLite catalogue at
#             100,000 and 1,000,000 rows, PostgreSQL catalogue with 20
#             serve --store servers at 100,000 rows (with the work per
#             change); full diff (--follow --every 1) and, where the build
#             has sync --setup-source, the change log
#   listen    1,000 idle servers on LISTEN (connections), 60 s windows, 3 rounds
#   diff      what a load writes (SQLite catalogue)
#   copy      sync of 1,000,000 rows against psql \copy + import
# CHANGES (default 50) and ROUNDS (default 3) are taken from the environment.
set -euo pipefail

build=${1:?usage: bash bench/sync/run.sh BUILD_DIR [latency|listen|diff|copy...]}
shift
parts=("$@")
[ ${#parts[@]} -eq 0 ] && parts=(latency listen diff copy)
here=$(dirname "$0")
changes=${CHANGES:-50}
rounds=${ROUNDS:-3}
for tool in "$build/server/prelume-server" "$build/tools/query/prelume-query"; do
  [ -x "$tool" ] || { echo "no $tool: build the targets prelume-server prelume-query listen_load" >&2; exit 2; }
done

modes=(full)
help=$("$build/server/prelume-server" sync --help 2>&1)
if grep -q -- --setup-source <<<"$help"; then
  modes+=(log)
else
  echo "(this build's sync has no --setup-source: the change log is not measured)"
fi

for part in "${parts[@]}"; do
  case $part in
    latency)
      for mode in "${modes[@]}"; do
        python3 "$here/follow_latency.py" "$build" --catalogue sqlite --products 100000 --changes "$changes" --mode "$mode"
        python3 "$here/follow_latency.py" "$build" --catalogue sqlite --products 1000000 --changes "$changes" --mode "$mode"
        python3 "$here/follow_latency.py" "$build" --catalogue postgres --products 100000 --servers 20 \
          --changes "$changes" --mode "$mode" --work --work-rounds "$rounds"
      done
      ;;
    listen)
      [ -x "$build/bench/listen_load" ] || { echo "no $build/bench/listen_load: build it (-DPRELUME_BENCH=ON)" >&2; exit 2; }
      python3 "$here/listen_load.py" "$build" 1000 60 "$rounds"
      ;;
    diff) python3 "$here/diff_load.py" "$build" "$rounds" ;;
    copy) bash "$here/sync_vs_copy.sh" "$build" "$rounds" ;;
    *) echo "unknown part $part (latency, listen, diff, copy)" >&2; exit 2 ;;
  esac
done
