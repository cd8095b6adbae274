// Owned SQLite handles: a database closed, a statement finalized and a
// backup finished when their owner goes.
#pragma once

#include <sqlite3.h>

#include <memory>

namespace prelume::server {

struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using SqliteDatabase = std::unique_ptr<sqlite3, SqliteCloser>;

struct SqliteFinalizer {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using SqliteStatement = std::unique_ptr<sqlite3_stmt, SqliteFinalizer>;

struct SqliteBackupFinisher {
    void operator()(sqlite3_backup* backup) const { sqlite3_backup_finish(backup); }
};
using SqliteBackup = std::unique_ptr<sqlite3_backup, SqliteBackupFinisher>;

}  // namespace prelume::server
