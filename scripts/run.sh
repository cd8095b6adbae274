#!/usr/bin/env bash
# The one command that runs Prelume: installs what is missing, builds, starts
# the price server on 127.0.0.1:8080 (with the demo catalogue on first run),
# starts the terminal, and stops the server when the terminal closes.
#
#   PRELUME_CATALOGUE  the catalogue file
#                      (default ${XDG_DATA_HOME:-~/.local/share}/prelume/catalogue.db)
#   PRELUME_BUILD_DIR  the build directory (default build)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
build="${PRELUME_BUILD_DIR:-build}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"

data_dir="${XDG_DATA_HOME:-$HOME/.local/share}/prelume"
catalogue="${PRELUME_CATALOGUE:-$data_dir/catalogue.db}"
mkdir -p "$data_dir"
log="$data_dir/server.log"

# The terminal reads its first price with the locale's decimal separator, so
# the server must write prices with the same one, or no product is found.
separator="$(locale decimal_point 2>/dev/null || true)"
case "$separator" in
  ,|.) ;;
  *) echo "run.sh: the locale's decimal separator '$separator' is neither ',' nor '.'; the server uses ','" >&2
     separator=, ;;
esac

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no graphical session here (DISPLAY is not set); run it from the desktop of the terminal PC" >&2
  exit 1
fi

server="$build/server/prelume-server"
terminal="$build/terminal/prelume"

"$server" serve --listen 127.0.0.1:8080 --catalogue "$catalogue" --decimal-separator "$separator" 2>"$log" &
server_pid=$!
stop_server() {
  if kill -0 "$server_pid" 2>/dev/null; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
}
trap stop_server EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Wait until the server listens, or report why it did not start (a busy port).
for _ in $(seq 100); do
  grep -q 'listening on' "$log" 2>/dev/null && break
  if ! kill -0 "$server_pid" 2>/dev/null; then
    wait "$server_pid" || true
    echo "run.sh: the price server did not start:" >&2
    sed 's/^/  /' "$log" >&2
    if grep -q 'already in use' "$log"; then
      echo "run.sh: another program listens on port 8080; stop it (e.g. an earlier prelume-server) and run again" >&2
    fi
    exit 1
  fi
  sleep 0.1
done
grep 'listening on' "$log" >&2 || { echo "run.sh: the price server did not answer in time; see $log" >&2; exit 1; }
echo "run.sh: server log in $log" >&2

if [ -x "$terminal" ]; then
  "$terminal"
else
  echo "run.sh: the terminal is not built ($terminal); the server runs until Ctrl+C" >&2
  wait "$server_pid"
fi
