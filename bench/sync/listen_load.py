#!/usr/bin/env python3
"""Idle price servers on LISTEN against a PostgreSQL catalogue.

Starts a PostgreSQL 15 of its own (temp folder, free loopback port, stopped
after), imports PRODUCTS products (default 100,000) into a catalogue there
with `prelume-server import`, and runs build-bench/bench/listen_load with
CONNECTIONS connections (default 1,000), each doing what an idle `serve`
does, in windows of SECONDS (default 60), quiet and with one change a
second, interleaved ROUNDS times (default 3). listen_load prints the
database's CPU against wall time (goal when idle: at most 0.05 of a core)
and how long after a COMMIT all connections got the NOTIFY and read the
change.

    python3 bench/sync/listen_load.py BUILD_DIR [CONNECTIONS] [SECONDS] [ROUNDS] [PRODUCTS] [SAFETY_POLL_SECONDS]
"""
import os
import resource
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pgserver import PostgresServer  # noqa: E402


def main():
    if len(sys.argv) < 2 or sys.argv[1] == "--help":
        print(__doc__)
        sys.exit(0 if len(sys.argv) > 1 else 2)
    build = os.path.realpath(sys.argv[1])
    connections = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    seconds = sys.argv[3] if len(sys.argv) > 3 else "60"
    rounds = sys.argv[4] if len(sys.argv) > 4 else "3"
    products = int(sys.argv[5]) if len(sys.argv) > 5 else 100000
    safety_poll = sys.argv[6] if len(sys.argv) > 6 else "60"
    server = os.path.join(build, "server", "prelume-server")
    listen_load = os.path.join(build, "bench", "listen_load")
    # One socket per connection, and the database's backends each need their files.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, connections * 2 + 256)), hard))
    database = PostgresServer("listen", settings=[f"max_connections={connections + 20}", "shared_buffers=128MB"],
                              databases=["catalogue"])
    work = tempfile.mkdtemp(prefix="prelume-listen-bench-")
    try:
        csv = os.path.join(work, "products.csv")
        with open(csv, "w") as out:
            out.write("barcode,description,price1\n")
            for i in range(products):
                cents = 100 + i % 5000
                out.write(f"{7890000000000 + i},PRODUTO {i},{cents // 100}.{cents % 100:02d}\n")
        subprocess.run([server, "import", csv, "--catalogue", database.uri("catalogue")], check=True,
                       stderr=subprocess.DEVNULL)
        # What autovacuum does within a minute of the first load; before it
        # the change query reads the whole table (docs/performance.md).
        database.psql("ANALYZE", "catalogue")
        print(f"PostgreSQL catalogue of {products} products, pid {database.postmaster_pid()}", flush=True)
        subprocess.run([listen_load, database.uri("catalogue"), str(database.postmaster_pid()), str(connections),
                        seconds, rounds, safety_poll], check=True)
    finally:
        database.stop()
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
