#!/usr/bin/env python3
"""From the shop's COMMIT of one changed price to prelume-query showing it,
and the work one changed price costs.

--catalogue sqlite: a SQLite shop of PRODUCTS products (default 100,000), a
SQLite catalogue, one `prelume-server serve` on it.
--catalogue postgres: two PostgreSQL 15 servers of the benchmark's own (temp
folders, free loopback ports, stopped after): the shop's database and the
catalogue's, and SERVERS (default 20) `serve --store Snn` on the catalogue.

`prelume-server sync --follow` runs from the shop into the catalogue:
--mode full is the periodic full diff (`--follow --every EVERY`); --mode log
first runs `sync --setup-source ... --watch WATCH` (change capture in the
shop's database) and then `sync --follow`. CHANGES times (default 50) one
price is changed and committed in the shop; every server that does not show
it yet is asked for the code every 10 ms (the GET prelume-query sends, on a
kept-alive connection), until all show it, and prelume-query is then run
against each and must show it too. The latency of a change is the time
until the last server showed it. Prints p50, p99 and the spread against the
goal (p99 <= 1 s).

With --work (PostgreSQL only), afterwards WORK_ROUNDS (default 3) rounds of
two windows of WINDOW seconds (default 12: PostgreSQL flushes the
statistics of an idle connection within 10 s), interleaved: one with one
changed price, one with none. Per window: rows read in the shop's database
(pg_stat_database tup_returned + tup_fetched; and of its tables,
pg_stat_user_tables seq_tup_read + idx_tup_fetch), catalogue rows written
(what sync says; and n_tup_ins + n_tup_upd + n_tup_del of prelume_product),
WAL bytes on the catalogue's server (pg_wal_lsn_diff) and rows sent to the
servers (pg_stat_statements: the rows of the servers' change queries and of
their whole reads). The change's own work is the change window less the
quiet one.

    python3 bench/sync/follow_latency.py BUILD_DIR [--catalogue sqlite|postgres] [--mode full|log]
        [--products N] [--changes N] [--servers N] [--every S] [--watch TABLE.COLUMN] [--work]
"""
import argparse
import http.client
import os
import re
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pgserver import PostgresServer  # noqa: E402

GOAL_P99 = 1.0
SHOWN_WITHIN = 120  # seconds: a change not shown by then fails the run
ASKING_ROUNDS = []  # seconds each round of prelume-query took: what a latency may be late by


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def wait_for_listening(process):
    for line in process.stderr:
        found = re.search(r"listening on 127\.0\.0\.1:(\d+)", line)
        if found:
            # The rest of its messages are read (and dropped) so that it never blocks on a full pipe.
            threading.Thread(target=lambda: [None for _ in process.stderr], daemon=True).start()
            return found.group(1)
    sys.exit(f"serve ended before listening ({process.wait()})")


class SyncLog:
    """Reads what sync --follow says and keeps the rows it says it wrote."""

    def __init__(self, process):
        self.process = process
        self.written = 0
        self.lines = []
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stderr:
            with self.lock:
                self.lines.append(line.rstrip())
                found = re.search(r"(\d+) rows? written", line)
                if found:
                    self.written += int(found.group(1))

    def rows_written(self):
        with self.lock:
            return self.written


class SqliteShop:
    def __init__(self, work, products):
        self.path = os.path.join(work, "shop.db")
        self.db = sqlite3.connect(self.path)
        self.db.execute("PRAGMA journal_mode=WAL")
        self.db.execute("CREATE TABLE produto (codigo TEXT PRIMARY KEY, nome TEXT, centavos INTEGER)")
        self.db.executemany("INSERT INTO produto VALUES (?, ?, ?)",
                            ((str(7890000000000 + i), f"PRODUTO {i}", 100 + i % 5000) for i in range(products)))
        self.db.commit()
        self.uri = "sqlite://" + self.path
        self.query = ("SELECT codigo AS barcode, nome AS description, "
                      "printf('%d.%02d', centavos / 100, centavos % 100) AS price1 FROM produto")

    def change(self, code, cents):
        self.db.execute("UPDATE produto SET centavos = ? WHERE codigo = ?", (cents, code))
        self.db.commit()
        return time.monotonic()

    def close(self):
        self.db.close()


class PostgresShop:
    def __init__(self, products):
        self.server = PostgresServer("shop", databases=["shop"])
        try:
            self.fill(products)
        except Exception:
            self.server.stop()
            raise
        self.uri = self.server.uri("shop")
        self.query = ("SELECT codigo AS barcode, nome AS description, (centavos / 100.0)::numeric(10,2) AS price1 "
                      "FROM produto")
        self.session = self.server.session("shop")
        self.done = 0

    def fill(self, products):
        self.server.psql("CREATE TABLE produto (codigo text PRIMARY KEY, nome text NOT NULL, centavos integer NOT NULL);"
                         f"INSERT INTO produto SELECT (7890000000000 + i)::text, 'PRODUTO ' || i, 100 + i % 5000 "
                         f"FROM generate_series(0, {products - 1}) AS i", "shop")
        self.server.psql("VACUUM ANALYZE produto", "shop")

    def change(self, code, cents):
        # One statement, one transaction: its end is read back as soon as the COMMIT is acknowledged.
        self.done += 1
        self.session.stdin.write(f"UPDATE produto SET centavos = {cents} WHERE codigo = '{code}';\n"
                                 f"\\echo done {self.done}\n")
        self.session.stdin.flush()
        while self.session.stdout.readline().strip() != f"done {self.done}":
            pass
        return time.monotonic()

    def rows_read(self, first):
        """Rows read in the shop's database, and of its tables. The tables'
        figures need a connection to the shop's database, whose reads of the
        system catalogue count in the database's figure: they are read
        outside the window the database's figure spans (`first`: before
        it), after a pause for that connection's statistics to land."""
        def database():
            return int(self.server.psql("SELECT tup_returned + tup_fetched FROM pg_stat_database WHERE datname = 'shop'"))

        def tables():
            found = int(self.server.psql(
                "SELECT coalesce(sum(coalesce(seq_tup_read, 0) + coalesce(idx_tup_fetch, 0)), 0) "
                "FROM pg_stat_user_tables", "shop"))
            time.sleep(0.5)
            return found

        if first:
            t = tables()
            return database(), t
        d = database()
        return d, tables()

    def close(self):
        self.session.stdin.close()
        self.session.wait()
        self.server.stop()


class Asker:
    """Asks one server for a code over a kept-alive HTTP connection: the GET
    prelume-query sends, without starting a process each time (20 of them a
    round took 0.7 s on the busy machine, which a latency would be late by)."""

    def __init__(self, port):
        self.port = port
        self.connection = None

    def page(self, code):
        for _ in range(2):
            try:
                if self.connection is None:
                    self.connection = http.client.HTTPConnection("127.0.0.1", int(self.port), timeout=30)
                self.connection.request("GET", f"/barcode?param={code}")
                return self.connection.getresponse().read().decode("utf-8", "replace")
            except (OSError, http.client.HTTPException):
                self.connection = None  # closed by the server's idle time-out: once more on a new one
        return ""


def show_all(query, askers, code, shown, committed):
    """Waits until every server answers `code` with `shown`; the seconds from
    `committed` until the last one did. Then prelume-query must show it on
    each (not timed)."""
    waiting = list(askers)
    while True:
        asking = time.monotonic()
        waiting = [asker for asker in waiting if f" {shown}<br>" not in asker.page(code)]
        now = time.monotonic()
        ASKING_ROUNDS.append(now - asking)
        if not waiting:
            break
        if now - committed > SHOWN_WITHIN:
            sys.exit(f"{len(waiting)} of {len(askers)} servers did not show {code} at {shown} within {SHOWN_WITHIN} s")
        time.sleep(0.01)
    latency = now - committed
    asked = [subprocess.Popen([query, "--decimal-separator", ",", "127.0.0.1", asker.port, code],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True) for asker in askers]
    for child in asked:
        out = child.communicate()[0]
        if f"R$ {shown}" not in out:
            sys.exit(f"prelume-query does not show {shown} for {code} although the page did: {out!r}")
    return latency


def catalogue_work(catalogue):
    """WAL position, rows written to prelume_product, rows sent to servers."""
    lsn = catalogue.psql("SELECT pg_current_wal_lsn()")
    written = int(catalogue.psql(
        "SELECT coalesce(sum(n_tup_ins + n_tup_upd + n_tup_del), 0) FROM pg_stat_user_tables "
        "WHERE relname = 'prelume_product'", "catalogue"))
    # The servers' change queries and the FETCHes of their whole reads.
    sent = catalogue.psql(
        "SELECT coalesce(sum(rows) FILTER (WHERE query LIKE 'WITH changed(code)%'), 0), "
        "coalesce(sum(rows) FILTER (WHERE query LIKE 'FETCH FORWARD%'), 0), "
        "coalesce(sum(calls) FILTER (WHERE query LIKE 'WITH changed(code)%'), 0), "
        "coalesce(sum(shared_blks_hit + shared_blks_read) FILTER (WHERE query LIKE 'WITH changed(code)%'), 0), "
        "coalesce(sum(total_exec_time) FILTER (WHERE query LIKE 'WITH changed(code)%'), 0)::bigint "
        "FROM pg_stat_statements")
    return (lsn, written) + tuple(int(v) for v in sent.split("|"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("--catalogue", choices=["sqlite", "postgres"], default="sqlite")
    parser.add_argument("--mode", choices=["full", "log"], default="full")
    parser.add_argument("--products", type=int, default=100000)
    parser.add_argument("--changes", type=int, default=50)
    parser.add_argument("--servers", type=int, default=None, help="default 1 on SQLite, 20 on PostgreSQL")
    parser.add_argument("--every", default="1")
    parser.add_argument("--watch", default="produto.codigo")
    parser.add_argument("--work", action="store_true")
    parser.add_argument("--work-rounds", type=int, default=3)
    parser.add_argument("--window", type=float, default=12)
    args = parser.parse_args()
    servers = args.servers or (20 if args.catalogue == "postgres" else 1)
    build = os.path.realpath(args.build)
    server = os.path.join(build, "server", "prelume-server")
    query = os.path.join(build, "tools", "query", "prelume-query")
    work = tempfile.mkdtemp(prefix="prelume-follow-bench-")
    children = []
    shop = catalogue_server = None
    try:
        if args.catalogue == "sqlite":
            shop = SqliteShop(work, args.products)
            catalogue_uri = os.path.join(work, "c.db")
        else:
            shop = PostgresShop(args.products)
            catalogue_server = PostgresServer(
                "catalogue", settings=["shared_preload_libraries=pg_stat_statements", "max_connections=200"],
                databases=["catalogue"])
            catalogue_server.psql("CREATE EXTENSION pg_stat_statements")
            catalogue_uri = catalogue_server.uri("catalogue")
        query_file = os.path.join(work, "q.sql")
        with open(query_file, "w") as out:
            out.write(shop.query)
        sync = [server, "sync", "--source", shop.uri, "--query-file", query_file, "--catalogue", catalogue_uri]
        first = subprocess.run(sync, capture_output=True, text=True)
        if first.returncode != 0:
            sys.exit(f"the first sync failed: {first.stderr}")
        if catalogue_server:
            # What autovacuum does within its next minute after the first
            # load: until then the servers' change query has no statistics
            # and reads the whole table (measured: 130 ms and 100,000 rows
            # for one changed row). The figures are those of a catalogue
            # that has been running.
            catalogue_server.psql("ANALYZE", "catalogue")
        ports = []
        for n in range(servers):
            serve = [server, "serve", "--listen", "127.0.0.1:0", "--catalogue", catalogue_uri, "--quiet",
                     "--threads", "2"]
            if args.catalogue == "postgres":
                serve += ["--store", f"S{n + 1:02}"]
            child = subprocess.Popen(serve, stderr=subprocess.PIPE, text=True)
            children.append(child)
            ports.append(wait_for_listening(child))
        if args.mode == "log":
            setup = subprocess.run([server, "sync", "--setup-source", "--source", shop.uri, "--query-file", query_file,
                                    "--watch", args.watch], capture_output=True, text=True)
            if setup.returncode != 0:
                sys.exit(f"sync --setup-source failed ({setup.returncode}): {setup.stderr}")
            follow = subprocess.Popen(sync + ["--follow"], stderr=subprocess.PIPE, text=True)
            described = "sync --follow on the change log"
        else:
            follow = subprocess.Popen(sync + ["--follow", "--every", args.every], stderr=subprocess.PIPE, text=True)
            described = f"sync --follow --every {args.every} (full diff)"
        children.append(follow)
        sync_log = SyncLog(follow)
        time.sleep(3)
        if follow.poll() is not None:
            sys.exit("sync --follow ended: " + "\n".join(sync_log.lines))
        askers = [Asker(port) for port in ports]

        latencies = []
        for n in range(args.changes):
            code = str(7890000000000 + (n * 7919) % args.products)
            cents = 900000 + n
            committed = shop.change(code, cents)
            latencies.append(show_all(query, askers, code, f"{cents // 100},{cents % 100:02d}", committed))
            time.sleep(0.2)  # the next change after a quiet moment, at another point of the sync's cycle
        p50, p99 = statistics.median(latencies), percentile(latencies, 0.99)
        kind = "SQLite" if args.catalogue == "sqlite" else "PostgreSQL"
        print(f"{kind} catalogue, {args.products} products, {servers} server(s), {described}, {args.changes} changes")
        print(f"  commit -> prelume-query showing it on all {servers}: p50 {p50:.3f} s, p99 {p99:.3f} s "
              f"(min {min(latencies):.3f}, max {max(latencies):.3f})  goal p99 <= {GOAL_P99:g} s: "
              f"{'met' if p99 <= GOAL_P99 else 'NOT met'}")
        print(f"  (a round of asking the {servers} server(s) took {statistics.median(ASKING_ROUNDS) * 1000:.1f} ms, "
              f"median; {percentile(ASKING_ROUNDS, 0.99) * 1000:.1f} ms p99: a latency may be late by that much "
              f"plus 10 ms)")

        if args.work and args.catalogue == "postgres":
            measure_work(args, shop, catalogue_server, query, askers, sync_log, servers)
        # What else the follow said (a failure, a full diff): it explains an outlier.
        with sync_log.lock:
            said = [line for line in sync_log.lines if not re.search(r"^prelume-server: (synced|\d+ rows? written)", line)]
        for line in said:
            print(f"  sync --follow said: {line}")
    finally:
        for child in reversed(children):
            child.terminate()
            child.wait()
        if shop:
            shop.close()
        if catalogue_server:
            catalogue_server.stop()
        subprocess.run(["rm", "-rf", work])


def measure_work(args, shop, catalogue, query, askers, sync_log, servers):
    windows = {"one price changed": [], "nothing changed": []}
    for round_number in range(args.work_rounds):
        for kind in windows:
            time.sleep(2)
            read0, table0 = shop.rows_read(first=True)
            lsn0, product0, changes0, whole0, calls0, blocks0, ms0 = catalogue_work(catalogue)
            said0 = sync_log.rows_written()
            started = time.monotonic()
            if kind == "one price changed":
                code = str(7890000000000 + (round_number * 104729 + 17) % args.products)
                cents = 800000 + round_number
                committed = shop.change(code, cents)
                show_all(query, askers, code, f"{cents // 100},{cents % 100:02d}", committed)
            time.sleep(max(0.0, args.window - (time.monotonic() - started)))
            read1, table1 = shop.rows_read(first=False)
            lsn1, product1, changes1, whole1, calls1, blocks1, ms1 = catalogue_work(catalogue)
            wal = int(catalogue.psql(f"SELECT pg_wal_lsn_diff('{lsn1}', '{lsn0}')"))
            windows[kind].append({
                "source rows read (database)": read1 - read0,
                "source rows read (tables)": table1 - table0,
                "catalogue rows written (sync says)": sync_log.rows_written() - said0,
                "prelume_product rows written": product1 - product0,
                "WAL bytes": wal,
                "rows sent to servers (changes)": changes1 - changes0,
                "rows sent to servers (whole reads)": whole1 - whole0,
                "server change queries": calls1 - calls0,
                "their buffer pages": blocks1 - blocks0,
                "their execution, ms": ms1 - ms0,
            })
    goals = {
        "source rows read (database)": ("<=", 10),
        "source rows read (tables)": ("<=", 10),
        "catalogue rows written (sync says)": ("<=", 2),
        "WAL bytes": ("<=", 100000),
        "rows sent to servers (changes)": ("<=", servers),
    }
    print(f"  work in windows of {args.window:g} s, median (min-max) of {args.work_rounds} interleaved rounds:")
    print(f"  {'':38} {'one price changed':>28} {'nothing changed':>28} {'difference':>12}  goal for one change")
    for figure in windows["one price changed"][0]:
        medians = {}
        cells = []
        for kind, rounds in windows.items():
            values = [r[figure] for r in rounds]
            medians[kind] = statistics.median(values)
            cells.append(f"{medians[kind]:>12,.0f} ({min(values):,}-{max(values):,})")
        difference = medians["one price changed"] - medians["nothing changed"]
        goal = ""
        if figure in goals:
            # What the follow does when nothing changes counts too: a full
            # diff reads the whole query at every sync, change or not.
            sign, bound = goals[figure]
            quiet = medians["nothing changed"]
            if quiet > bound:
                goal = f"{sign} {bound:,}: NOT met (with no change at all: {quiet / args.window:,.0f} a second)"
            else:
                goal = f"{sign} {bound:,}: {'met' if difference <= bound else 'NOT met'}"
        if figure == "catalogue rows written (sync says)":
            quiet = medians["nothing changed"]
            goal += f"; quiet window writes 0: {'met' if quiet == 0 else 'NOT met'}"
        print(f"  {figure:38} {cells[0]:>28} {cells[1]:>28} {difference:>12,.0f}  {goal}")


if __name__ == "__main__":
    main()
