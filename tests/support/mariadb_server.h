// A MariaDB server of the test's own: a new data folder made by
// mariadb-install-db, mariadbd with --no-defaults on a free loopback port and
// a Unix socket in that folder, run as the unprivileged user of
// database_folder.h when the test runs as root. The database's root gets in
// through the socket without a password; users made by a test have theirs.
#pragma once

#include "tests/support/child_process.h"
#include "tests/support/database_folder.h"

#include <memory>
#include <string>

namespace prelume::test {

class MariadbServer {
public:
    MariadbServer();  // install and start; ready for connections when constructed
    ~MariadbServer();

    int Port() const { return port_; }
    std::string Socket() const { return folder_.Path() + "/mysqld.sock"; }
    // mysql://USER@127.0.0.1:PORT/DATABASE
    std::string Uri(const std::string& user, const std::string& database) const;
    // Runs `sql` as root through the mariadb client; its output (tab-separated,
    // no column names). Throws with the client's message when it fails.
    std::string Sql(const std::string& sql, const std::string& database = "") const;

    void Crash();  // SIGKILL: every connection is cut
    void Start();  // again on the same data, after Crash

private:
    DatabaseFolder folder_;
    int port_;
    std::unique_ptr<ChildProcess> server_;
};

}  // namespace prelume::test
