#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Prelume need.
# Idempotent: packages already present are left alone, and apt is only asked
# when something is missing.
set -euo pipefail

packages=(
  # build (git: the file list of the format check in scripts/test.sh)
  build-essential cmake pkg-config git clang-format-14
  # price lookup
  libcurl4-openssl-dev zlib1g-dev libicu-dev
  # terminal window
  qt6-base-dev qt6-base-dev-tools libgl-dev fonts-liberation2 libfontconfig-dev libx11-dev libxext-dev
  # price server and its catalogue
  libsqlite3-dev libmicrohttpd-dev
  # the server's config file (inih) and its readiness report to systemd (sd_notify)
  libinih-dev libsystemd-dev
  # the Debian packages (scripts/package.sh): the icon's PNG sizes (ImageMagick),
  # the man pages from --help (help2man), the package check (lintian), the
  # units' check (systemd-analyze)
  imagemagick help2man lintian systemd
  # tests, benchmarks (Google Benchmark), fuzzing (clang's libFuzzer), the
  # end-to-end test under Xvfb driven with xdotool
  libgtest-dev libbenchmark-dev clang libclang-rt-14-dev xvfb xdotool
  # bench/server/run.sh and ceiling.sh: the sqlite3 shell, a cpp-httplib
  # server, wrk, nginx (also the reverse proxy of trusted_proxy_test), the
  # curl command, and python3 for its arithmetic; perf for the profiles of
  # docs/performance.md
  sqlite3 libcpp-httplib-dev wrk nginx-light python3 curl linux-perf
  # prelume-server sync: the client libraries of its sources (PostgreSQL,
  # MariaDB/MySQL, ODBC); its tests and bench/sync/run.sh start real servers
  # (PostgreSQL 15 with psql, MariaDB) and read SQLite through its ODBC driver
  libpq-dev libmariadb-dev unixodbc-dev postgresql postgresql-client mariadb-server libsqliteodbc
  # the Windows build (scripts/test-windows.sh): mingw-w64 with posix threads,
  # zlib for mingw, GoogleTest's sources, Wine to run the tests, NSIS for the
  # installer
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest wine wine64 nsis
  # the shop's page (serve --admin-listen): its password's Argon2id hash
  # (libargon2, the reference implementation, Debian 12's libargon2-1); its
  # browser tests drive Debian's headless chromium through chromium-driver with
  # python3-selenium; openssl makes the HTTPS test's certificate
  libargon2-dev chromium chromium-driver python3-selenium openssl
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
