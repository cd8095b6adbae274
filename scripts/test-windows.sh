#!/usr/bin/env bash
# The Windows build: cross-builds the programs and their tests with mingw-w64
# into build-win/ and runs the tests under Wine (docs/windows.md).
# scripts/test.sh runs it after the Linux tests; on its own it expects the
# packages of scripts/install-deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

echo "== Windows build (build-win/, mingw-w64)" >&2
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-win -j"$jobs"

echo "== Windows tests (under Wine)" >&2
# The Wine prefix is made once, before the tests, and its wineserver keeps
# running between them (build-win/wine-run).
build-win/wine-run cmd /c ver >/dev/null
ctest --test-dir build-win --output-on-failure -j"$jobs" --timeout 600

echo "== the Windows window under Wine on Xvfb, against the Linux prelume-server (build/)" >&2
# The Linux build holds the test (X11, xdotool, prelume-server); it is told
# where prelume.exe is for this run only, so build/'s own test run stays Linux.
cmake -S . -B build -DPRELUME_WINDOWS_TERMINAL="$PWD/build-win/terminal/win32/prelume.exe" >/dev/null
status=0
cmake --build build -j"$jobs" --target terminal_wine_e2e_test &&
  ctest --test-dir build -R '^terminal_wine_e2e_test$' --output-on-failure --timeout 600 || status=$?
cmake -S . -B build -DPRELUME_WINDOWS_TERMINAL= >/dev/null
exit "$status"
