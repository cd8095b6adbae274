#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)

echo "== format (clang-format, .clang-format)" >&2
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format-14 --dry-run -Werror

echo "== build (build/)" >&2
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"

echo "== tests" >&2
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 600

bash scripts/test-windows.sh

echo "== sanitizers: build and tests under ASan + UBSan (build-asan/)" >&2
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DPRELUME_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
# Two leaks at exit inside system libraries we do not build (Qt's shared
# pointer bookkeeping, libdbus), not reachable from our code.
printf '%s\n' 'leak:QtSharedPointer::ExternalRefCountData::getAndRef' 'leak:libdbus-1.so' >build-asan/lsan.supp
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions="$PWD/build-asan/lsan.supp" \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 900

echo "== fuzz smoke (build-fuzz/)" >&2
bash scripts/fuzz.sh 5
