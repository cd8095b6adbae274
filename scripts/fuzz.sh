#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) in build-fuzz/ and runs
# each for SECONDS (default 60) from its committed seed corpus.
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]
# FUZZ_RUNS=N stops each target after N inputs if that comes first.
# New inputs go to build-fuzz/corpus/<target>/ (kept between runs); a crash
# leaves its input in build-fuzz/artifacts/<target>/ and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true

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
  [ -n "${FUZZ_RUNS:-}" ] && args+=(-runs="$FUZZ_RUNS")
  [ -f "fuzz/$t.dict" ] && args+=(-dict="fuzz/$t.dict")
  seeds=()
  [ -d "fuzz/corpus/$t" ] && seeds=("fuzz/corpus/$t")
  log=build-fuzz/$t.log
  if "build-fuzz/fuzz/$t" "${args[@]}" "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log")
    echo "fuzz $t: ${runs:-?} runs in ${took:-$seconds}s, nothing found" >&2
  else
    echo "fuzz $t: FAILED, see $log and $artifacts/" >&2
    grep -E '^(==|SUMMARY|.*runtime error)' "$log" | head -20 >&2 || true
    status=1
  fi
done
exit $status
