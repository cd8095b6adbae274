// A PostgreSQL 15 server of the test's own: a new cluster in a temporary
// folder, listening on a free loopback port and a Unix socket in that folder,
// run as the `postgres` user when the test runs as root. The superuser
// `postgres` gets in without a password; other roles need theirs
// (scram-sha-256), so the password path of a client is tested for real.
#pragma once

#include "tests/support/child_process.h"
#include "tests/support/database_folder.h"

#include <memory>
#include <string>

namespace prelume::test {

class PostgresServer {
public:
    PostgresServer();   // initdb and start; ready to accept connections when constructed
    ~PostgresServer();  // fast shutdown, folder removed

    int Port() const { return port_; }
    // postgresql://USER@127.0.0.1:PORT/DATABASE
    std::string Uri(const std::string& user, const std::string& database) const;
    // Runs `sql` as the superuser through psql; its output (unaligned, tuples
    // only). Throws with psql's message when it fails.
    std::string Sql(const std::string& sql, const std::string& database = "postgres") const;

    // Immediate shutdown, as a crash: every connection is cut.
    void Crash();
    // Starts again on the same data, after Crash.
    void Start();

private:
    DatabaseFolder folder_;
    int port_;
    std::unique_ptr<ChildProcess> server_;
};

}  // namespace prelume::test
