"""A PostgreSQL 15 server of the benchmark's own: initdb in a temporary
folder, a free loopback port, run as the postgres user when the benchmark
runs as root (PostgreSQL refuses root), stopped (fast shutdown) and removed
by stop(). psql() runs SQL through the server's socket folder; cpu_ticks()
adds up utime + stime of the postmaster and all its children from /proc.
"""
import os
import shutil
import socket
import subprocess
import tempfile
import time

BIN = "/usr/lib/postgresql/15/bin"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class PostgresServer:
    def __init__(self, name, settings=(), databases=()):
        self.folder = tempfile.mkdtemp(prefix=f"prelume-bench-{name}-")
        self.port = free_port()
        self.as_postgres = []
        if os.getuid() == 0:
            shutil.chown(self.folder, "postgres", "postgres")
            self.as_postgres = ["setpriv", "--reuid=postgres", "--regid=postgres", "--init-groups", "--"]
        data = os.path.join(self.folder, "data")
        subprocess.run(self.as_postgres + [f"{BIN}/initdb", "-D", data, "-U", "postgres", "-A", "trust", "-E",
                                           "UTF8", "--locale=C", "--no-sync"],
                       check=True, stdout=subprocess.DEVNULL)
        args = [f"{BIN}/postgres", "-D", data, "-p", str(self.port), "-k", self.folder, "-c",
                "listen_addresses=127.0.0.1", "-c", "fsync=off"]
        for setting in settings:
            args += ["-c", setting]
        self.log = open(os.path.join(self.folder, "postgres.log"), "w+")
        self.process = subprocess.Popen(self.as_postgres + args, stdout=subprocess.DEVNULL, stderr=self.log)
        deadline = time.monotonic() + 60
        while True:
            with open(self.log.name) as log:
                if "ready to accept connections" in log.read():
                    break
            if self.process.poll() is not None or time.monotonic() > deadline:
                with open(self.log.name) as log:
                    text = log.read()
                self.stop()
                raise RuntimeError(f"PostgreSQL ({name}) did not start:\n{text}")
            time.sleep(0.1)
        try:
            for database in databases:
                self.psql(f"CREATE DATABASE {database}")
        except Exception:
            self.stop()
            raise

    def postmaster_pid(self):
        # setpriv execs postgres: the child is the postmaster.
        return self.process.pid

    def uri(self, database):
        return f"postgresql://postgres@127.0.0.1:{self.port}/{database}"

    def psql(self, sql, database="postgres"):
        result = subprocess.run([f"{BIN}/psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", self.folder,
                                 "-p", str(self.port), "-U", "postgres", "-d", database, "-c", sql],
                                capture_output=True, text=True)
        if result.returncode != 0:
            raise RuntimeError(f"psql failed on {sql[:80]!r}: {result.stderr}")
        return result.stdout.strip()

    def session(self, database):
        """A psql reading statements from its standard input, one
        transaction each (autocommit)."""
        return subprocess.Popen([f"{BIN}/psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", self.folder,
                                 "-p", str(self.port), "-U", "postgres", "-d", database],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)

    def pids(self):
        pids = [self.process.pid]
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open(f"/proc/{entry}/stat") as stat:
                        fields = stat.read().rsplit(")", 1)[1].split()
                    if int(fields[1]) == self.process.pid:
                        pids.append(int(entry))
                except (OSError, IndexError, ValueError):
                    pass
        return pids

    def cpu_ticks(self):
        total = 0
        for pid in self.pids():
            try:
                with open(f"/proc/{pid}/stat") as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
                total += int(fields[11]) + int(fields[12])  # utime, stime
            except (OSError, IndexError, ValueError):
                pass
        return total

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(2)  # SIGINT: fast shutdown
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)
