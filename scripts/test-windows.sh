#!/usr/bin/env bash
# The Windows build: cross-builds the programs and their tests with mingw-w64
# into build-win/ and runs the tests under Wine (docs/windows.md).
# scripts/test.sh runs it after the Linux tests; on its own it expects the
# packages of scripts/install-deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

echo "== Windows build (build-win/, mingw-w64)" >&2
# Release: what the installer ships, without debug information (which makes
# the static mingw links several times slower).
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-win -j"$jobs"

# The Linux side of the Windows tests (tests/windows_host/: the test servers
# and prelume-server stay Linux processes), in the Linux build.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target windows_host_tests -j"$jobs"

echo "== Windows tests (under Wine)" >&2
# The Wine prefix is made once, before the tests, and its wineserver keeps
# running between them (build-win/wine-run).
# Its first start right after the prefix is made has failed once on a
# loaded machine, with nothing said; it is then said and tried once more.
status=0
build-win/wine-run cmd /c ver >build-win/wine-start.log 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  echo "test-windows.sh: the first start of Wine failed (exit $status); what it wrote:" >&2
  cat build-win/wine-start.log >&2
  echo "test-windows.sh: starting it once more" >&2
  build-win/wine-run cmd /c ver >/dev/null
fi
ctest --test-dir build-win --output-on-failure -j"$jobs" --timeout 600
