#include "tests/support/postgres_server.h"
#include "tests/support/free_port.h"

#include <signal.h>

#include <fstream>
#include <stdexcept>

namespace prelume::test {

namespace {

// Debian 12's PostgreSQL.
const std::string kBin = "/usr/lib/postgresql/15/bin/";

CommandResult RunAsServerUser(const std::string& program, const std::vector<std::string>& args) {
    const auto [runner, all] = AsServerUser(program, args);
    return RunProgram(runner, all, {}, std::chrono::minutes(2));
}

}  // namespace

PostgresServer::PostgresServer() : folder_("prelume-pg"), port_(FreeLoopbackPort()) {
    const std::string data = folder_.Path() + "/data";
    const CommandResult init = RunAsServerUser(
        kBin + "initdb", {"-D", data, "-U", "postgres", "-A", "trust", "-E", "UTF8", "--locale=C", "--no-sync"});
    if (init.exitCode != 0) throw std::runtime_error("initdb failed: " + init.err);
    // Replaced whole: the superuser without a password, every other role with its own.
    std::ofstream(data + "/pg_hba.conf") << "local all postgres trust\n"
                                            "local all all scram-sha-256\n"
                                            "host all postgres 127.0.0.1/32 trust\n"
                                            "host all all 127.0.0.1/32 scram-sha-256\n";
    Start();
}

PostgresServer::~PostgresServer() {
    if (server_ && server_->Running()) {
        server_->Signal(SIGINT);  // fast shutdown: sessions left open are ended
        server_->WaitForExit(std::chrono::seconds(30));
    }
}

void PostgresServer::Start() {
    const auto [runner, args] = AsServerUser(
        kBin + "postgres", {"-D", folder_.Path() + "/data", "-p", std::to_string(port_), "-k", folder_.Path(), "-c",
                            "listen_addresses=127.0.0.1", "-c", "fsync=off", "-c", "synchronous_commit=off", "-c",
                            "full_page_writes=off", "-c", "shared_buffers=32MB", "-c", "max_connections=30"});
    server_ = std::make_unique<ChildProcess>(runner, args);
    if (!server_->WaitForError("database system is ready to accept connections", std::chrono::seconds(60))) {
        throw std::runtime_error("PostgreSQL did not start: " + server_->ErrorText());
    }
}

void PostgresServer::Crash() {
    server_->Signal(SIGQUIT);
    server_->WaitForExit(std::chrono::seconds(30));
}

std::string PostgresServer::Uri(const std::string& user, const std::string& database) const {
    return "postgresql://" + user + "@127.0.0.1:" + std::to_string(port_) + "/" + database;
}

std::string PostgresServer::Sql(const std::string& sql, const std::string& database) const {
    const CommandResult result =
        RunProgram(kBin + "psql", {"-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", folder_.Path(), "-p",
                                   std::to_string(port_), "-U", "postgres", "-d", database, "-c", sql});
    if (result.exitCode != 0) throw std::runtime_error("psql failed: " + result.err);
    std::string out = result.out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace prelume::test
