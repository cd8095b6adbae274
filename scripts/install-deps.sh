#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Prelume need.
# Idempotent: packages already present are left alone, and apt is only asked
# when something is missing.
set -euo pipefail

packages=(
  # build
  build-essential cmake pkg-config git clang-format-14
  # price lookup
  libcurl4-openssl-dev zlib1g-dev libicu-dev
  # terminal window
  qt6-base-dev qt6-base-dev-tools libgl-dev fonts-liberation2 libx11-dev libxext-dev
  # price server and its catalogue
  libsqlite3-dev sqlite3 libpq-dev libcpp-httplib-dev libmicrohttpd-dev
  # tests, benchmarks, fuzzing
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  xvfb xdotool x11-utils imagemagick wrk nginx-light python3
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
