// Owners of SQLite's handles: a connection, a prepared statement, a backup.
#pragma once

#include <sqlite3.h>

#include <memory>

namespace prelume::server {

struct DatabaseCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StatementCloser {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
struct BackupCloser {
    void operator()(sqlite3_backup* backup) const { sqlite3_backup_finish(backup); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;
using Backup = std::unique_ptr<sqlite3_backup, BackupCloser>;

}  // namespace prelume::server
