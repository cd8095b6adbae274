#!/usr/bin/env bash
# Builds the Debian packages prelume and prelume-server from the project's
# build (build/ unless given) into BUILD/packages/, and checks them with lintian.
# Usage: bash scripts/package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
build="${1:-build}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"

out="$PWD/$build/packages"
rm -rf "$out"
mkdir -p "$out"
cpack --config "$build/CPackConfig.cmake" -B "$out" >&2
rm -rf "$out/_CPack_Packages"

# Tags that remain are explained in docs/install.md ("lintian").
lintian --info --suppress-tags-from-file packaging/lintian-explained "$out"/*.deb >&2
echo "== packages in $out:" >&2
ls -1 "$out"/*.deb
