/*
 * Runs a private MariaDB server for tests, with its data in a folder of its own and a port on
 * loopback. The constructor creates the system tables once and then starts the server; statements
 * go through the command-line client over the Unix socket, while Uri describes the TCP address.
 */
#include "tests/support/mariadb_server.h"
#include "tests/support/free_port.h"

#include <signal.h>

#include <stdexcept>

namespace prelume::test {

MariadbServer::MariadbServer() : folder_("prelume-mariadb"), port_(FreeLoopbackPort()) {
    const auto [runner, args] =
        AsServerUser("mariadb-install-db", {"--no-defaults", "--datadir=" + folder_.Path() + "/data",
                                            "--auth-root-authentication-method=normal", "--skip-test-db"});
    const CommandResult install = RunProgram(runner, args, {}, std::chrono::minutes(2));
    if (install.exitCode != 0) throw std::runtime_error("mariadb-install-db failed: " + install.err + install.out);
    Start();
}

MariadbServer::~MariadbServer() {
    // The pointer is checked first because it is empty until Start has run. SIGTERM asks for an
    // orderly shutdown, with up to 30 seconds to finish.
    if (server_ && server_->Running()) {
        server_->Signal(SIGTERM);
        server_->WaitForExit(std::chrono::seconds(30));
    }
}

// Folder and port are the same at each start, so after Crash a new Start finds the same data files
// and earlier URIs still fit.
void MariadbServer::Start() {
    const auto [runner, args] =
        AsServerUser("mariadbd", {"--no-defaults", "--datadir=" + folder_.Path() + "/data", "--socket=" + Socket(),
                                  "--port=" + std::to_string(port_), "--bind-address=127.0.0.1", "--skip-log-bin",
                                  "--pid-file=" + folder_.Path() + "/mariadbd.pid", "--innodb-buffer-pool-size=32M",
                                  "--innodb-flush-log-at-trx-commit=0", "--skip-name-resolve"});
    server_ = std::make_unique<ChildProcess>(runner, args);
    // Waiting for this message keeps callers from connecting before the server listens; on a
    // timeout the server's own error output goes into the exception.
    if (!server_->WaitForError("ready for connections", std::chrono::seconds(60))) {
        throw std::runtime_error("MariaDB did not start: " + server_->ErrorText());
    }
}

void MariadbServer::Crash() {
    // SIGKILL leaves no chance to flush. With the log flush setting of 0 used in Start, commits
    // from about the last second may be lost.
    server_->Signal(SIGKILL);
    server_->WaitForExit(std::chrono::seconds(30));
}

std::string MariadbServer::Uri(const std::string& user, const std::string& database) const {
    return "mysql://" + user + "@127.0.0.1:" + std::to_string(port_) + "/" + database;
}

std::string MariadbServer::Sql(const std::string& sql, const std::string& database) const {
    // The options -N and -B drop column names and table borders, leaving rows with tab-separated
    // values. With the final newlines removed below, "SELECT 1" returns just "1".
    std::vector<std::string> args{"--no-defaults", "-uroot", "--socket=" + Socket(), "-N", "-B", "-e", sql};
    if (!database.empty()) args.push_back(database);
    const CommandResult result = RunProgram("mariadb", args);
    if (result.exitCode != 0) throw std::runtime_error("mariadb failed: " + result.err);
    std::string out = result.out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace prelume::test
