#!/usr/bin/env python3
"""From the shop's COMMIT of one changed price to prelume-query showing it.

A shop database in SQLite with PRODUCTS products (default 100,000), a SQLite
catalogue, `prelume-server serve` on it and `prelume-server sync --follow
--every EVERY` (default 1) from the shop. CHANGES times (default 50) one
price is changed and committed in the shop, and prelume-query asks for that
code every 10 ms until it shows the new price. Prints p50, p99 and the
spread of those latencies.

    python3 bench/sync/follow_latency.py BUILD_DIR [CHANGES] [PRODUCTS] [EVERY] [log]

With `log`, `sync --setup-source --watch produto.codigo` first: the follow
reads the shop's change log (every 200 ms) instead of diffing the whole query.
"""
import os
import re
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time


def main():
    build = os.path.realpath(sys.argv[1])
    changes = int(sys.argv[2]) if len(sys.argv) > 2 else 50
    products = int(sys.argv[3]) if len(sys.argv) > 3 else 100000
    every = sys.argv[4] if len(sys.argv) > 4 else "1"
    log = len(sys.argv) > 5 and sys.argv[5] == "log"
    server = os.path.join(build, "server", "prelume-server")
    query = os.path.join(build, "tools", "query", "prelume-query")
    work = tempfile.mkdtemp(prefix="prelume-follow-bench-")
    shop = os.path.join(work, "shop.db")
    catalogue = os.path.join(work, "c.db")
    db = sqlite3.connect(shop)
    db.execute("PRAGMA journal_mode=WAL")
    db.execute("CREATE TABLE produto (codigo TEXT PRIMARY KEY, nome TEXT, centavos INTEGER)")
    db.executemany(
        "INSERT INTO produto VALUES (?, ?, ?)",
        ((str(7890000000000 + i), f"PRODUTO {i}", 100 + i % 5000) for i in range(products)),
    )
    db.commit()
    with open(os.path.join(work, "q.sql"), "w") as out:
        out.write(
            "SELECT codigo AS barcode, nome AS description, "
            "printf('%d.%02d', centavos / 100, centavos % 100) AS price1 FROM produto"
        )
    sync = [server, "sync", "--source", "sqlite://" + shop, "--query-file", os.path.join(work, "q.sql"),
            "--catalogue", catalogue]
    subprocess.run(sync, check=True, stderr=subprocess.DEVNULL)
    if log:
        subprocess.run(sync + ["--setup-source", "--watch", "produto.codigo"], check=True, stderr=subprocess.DEVNULL)
    serve = subprocess.Popen([server, "serve", "--listen", "127.0.0.1:0", "--catalogue", catalogue, "--quiet"],
                             stderr=subprocess.PIPE, text=True)
    port = None
    for line in serve.stderr:
        found = re.search(r"listening on 127\.0\.0\.1:(\d+)", line)
        if found:
            port = found.group(1)
            break
    follow = subprocess.Popen(sync + ["--follow", "--every", every], stderr=subprocess.DEVNULL)
    time.sleep(3)
    latencies = []
    try:
        for n in range(changes):
            code = str(7890000000000 + (n * 7919) % products)
            cents = 900000 + n
            shown = f"{cents // 100},{cents % 100:02d}"
            db.execute("UPDATE produto SET centavos = ? WHERE codigo = ?", (cents, code))
            db.commit()
            committed = time.monotonic()
            while True:
                out = subprocess.run([query, "--decimal-separator", ",", "127.0.0.1", port, code], capture_output=True, text=True).stdout
                if shown in out:
                    break
                if time.monotonic() - committed > 60:
                    sys.exit(f"change {n} not shown within 60 s")
                time.sleep(0.01)
            latencies.append(time.monotonic() - committed)
    finally:
        follow.terminate()
        serve.terminate()
        follow.wait()
        serve.wait()
        subprocess.run(["rm", "-rf", work])
    latencies.sort()
    p99 = latencies[min(len(latencies) - 1, int(round(0.99 * (len(latencies) - 1))))]
    print(f"{products} products, {changes} changes, sync --follow --every {every}"
          f"{' with the change log' if log else ''}, SQLite catalogue")
    print(f"commit -> prelume-query: p50 {statistics.median(latencies):.3f} s, p99 {p99:.3f} s "
          f"(min {latencies[0]:.3f}, max {latencies[-1]:.3f})")


if __name__ == "__main__":
    main()
