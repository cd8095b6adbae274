#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) in build-fuzz/ and runs
# each for SECONDS (default 60) from its committed seed corpus.
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]
# FUZZ_RUNS=N stops each target after N inputs if that comes first.
# FUZZ_JOBS=J runs J processes of each target side by side on one shared
# corpus (each takes FUZZ_RUNS/J inputs); for targets that spend their time
# waiting on a socket rather than on a core.
# New inputs go to build-fuzz/corpus/<target>/ (kept between runs); a crash
# leaves its input in build-fuzz/artifacts/<target>/ and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
jobs=${FUZZ_JOBS:-1}
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "fuzz.sh: FUZZ_JOBS must be a positive whole number, not '$jobs'" >&2
  exit 2
fi

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPRELUME_FUZZ=ON -DPRELUME_TESTS=OFF -DPRELUME_TERMINAL=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" >/dev/null

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for f in build-fuzz/fuzz/*_fuzz; do targets+=("$(basename "$f")"); done
fi

status=0
for t in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$t
  artifacts=build-fuzz/artifacts/$t
  mkdir -p "$corpus" "$artifacts"
  args=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts/")
  [ -n "${FUZZ_RUNS:-}" ] && args+=(-runs="$(((FUZZ_RUNS + jobs - 1) / jobs))")
  [ -f "fuzz/$t.dict" ] && args+=(-dict="fuzz/$t.dict")
  seeds=()
  [ -d "fuzz/corpus/$t" ] && seeds=("fuzz/corpus/$t")
  logs=()
  pids=()
  for ((j = 1; j <= jobs; j++)); do
    log=build-fuzz/$t.log
    [ "$jobs" -gt 1 ] && log=build-fuzz/$t.$j.log
    logs+=("$log")
    "build-fuzz/fuzz/$t" "${args[@]}" "$corpus" "${seeds[@]}" >"$log" 2>&1 &
    pids+=($!)
  done
  # The first process to find something stops the others: their inputs are
  # not worth waiting for.
  failed=
  declare -A logOf=()
  for ((j = 0; j < jobs; j++)); do logOf[${pids[$j]}]=${logs[$j]}; done
  while [ ${#logOf[@]} -gt 0 ]; do
    code=0
    wait -n -p finished "${!logOf[@]}" || code=$?
    [ -n "${finished:-}" ] || break
    if [ "$code" -ne 0 ] && [ -z "$failed" ]; then
      failed=${logOf[$finished]}
      kill "${!logOf[@]}" 2>/dev/null || true
    fi
    unset "logOf[$finished]"
  done
  unset logOf
  if [ -z "$failed" ]; then
    runs=0
    took=0
    for log in "${logs[@]}"; do
      n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
      s=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log")
      runs=$((runs + ${n:-0}))
      [ "${s:-0}" -gt "$took" ] && took=${s:-0}
    done
    echo "fuzz $t: $runs runs in ${took}s ($jobs process(es)), nothing found" >&2
  else
    echo "fuzz $t: FAILED, see $failed and $artifacts/" >&2
    grep -E '^(==|SUMMARY|.*runtime error)' "$failed" | head -20 >&2 || true
    status=1
  fi
done
exit $status
