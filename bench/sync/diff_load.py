#!/usr/bin/env python3
"""What a load writes now that every load is a diff, on a SQLite catalogue.

Imports PRODUCTS products (default 100,000), then re-imports, interleaved
ROUNDS times (default 5): the same file with every price changed (what
every load cost before: each row written), with one price changed, and
unchanged. Prints per kind the median and spread of the wall time, of the
rows the command says it wrote, and of the bytes the process wrote to the
file system (getrusage's ru_oublock, 512-byte blocks dirtied by it), and
the ratios against the all-changed load of the same run.

    python3 bench/sync/diff_load.py BUILD_DIR [ROUNDS] [PRODUCTS]
"""
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time


def write_csv(path, products, cents_for):
    with open(path, "w") as out:
        out.write("barcode,description,price1\n")
        for i in range(products):
            cents = cents_for(i)
            out.write(f"{7890000000000 + i},PRODUTO {i} DE TESTE,{cents // 100}.{cents % 100:02d}\n")


def run(server, csv, catalogue):
    started = time.monotonic()
    child = subprocess.Popen([server, "import", csv, "--catalogue", catalogue], stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = status
    seconds = time.monotonic() - started
    if status != 0:
        sys.exit(f"import of {csv} failed ({status})")
    return seconds, usage.ru_oublock * 512


def rows_written(server, csv, catalogue):
    err = subprocess.run([server, "import", csv, "--catalogue", catalogue], capture_output=True, text=True).stderr
    found = re.search(r"(\d+) rows? written", err)  # "1 row written"
    return int(found.group(1)) if found else 0


def main():
    build = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    products = int(sys.argv[3]) if len(sys.argv) > 3 else 100000
    server = os.path.realpath(os.path.join(build, "server", "prelume-server"))
    work = tempfile.mkdtemp(prefix="prelume-diff-bench-")
    catalogue = os.path.join(work, "c.db")
    base = os.path.join(work, "base.csv")
    files = {
        "every price changed": os.path.join(work, "all.csv"),
        "one price changed": os.path.join(work, "one.csv"),
        "nothing changed": base,
    }
    write_csv(base, products, lambda i: 100 + i % 5000)
    write_csv(files["every price changed"], products, lambda i: 101 + i % 5000)
    write_csv(files["one price changed"], products, lambda i: 100 + i % 5000 + (1 if i == products // 2 else 0))
    results = {kind: {"seconds": [], "bytes": [], "rows": []} for kind in files}
    for _ in range(rounds):
        for kind, csv in files.items():
            run(server, base, catalogue)  # the catalogue as the base file, whatever the last kind left
            seconds, written = run(server, csv, catalogue)
            results[kind]["seconds"].append(seconds)
            results[kind]["bytes"].append(written)
            run(server, base, catalogue)
            results[kind]["rows"].append(rows_written(server, csv, catalogue))
    baseline = statistics.median(results["every price changed"]["seconds"])
    baseline_bytes = statistics.median(results["every price changed"]["bytes"])
    print(f"{products} products, {rounds} interleaved rounds, {server}")
    for kind, r in results.items():
        s, b = r["seconds"], r["bytes"]
        print(
            f"{kind:20} {statistics.median(s):7.3f} s ({min(s):.3f}-{max(s):.3f})  "
            f"rows written {statistics.median(r['rows']):>7}  "
            f"bytes written {statistics.median(b) / 1e6:8.2f} MB ({min(b) / 1e6:.2f}-{max(b) / 1e6:.2f})  "
            f"time ratio {statistics.median(s) / baseline:.3f}  "
            f"bytes ratio {statistics.median(b) / baseline_bytes if baseline_bytes else 0:.4f}"
        )
    subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
