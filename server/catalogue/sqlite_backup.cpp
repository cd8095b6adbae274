#include "server/catalogue/sqlite_backup.h"

#include "server/base/error.h"
#include "server/catalogue/sqlite_database.h"

#include <sqlite3.h>

#include <chrono>
#include <thread>

namespace prelume::server {

namespace {

// The backup takes a read snapshot; only a catalogue being recovered after a
// crash holds it off, and not for long.
constexpr int kBusyAttempts = 100;
constexpr std::chrono::milliseconds kBusyPause{100};

std::string QueryText(sqlite3* db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) return sqlite3_errmsg(db);
    const SqliteStatement statement(raw);
    if (sqlite3_step(raw) != SQLITE_ROW) return sqlite3_errmsg(db);
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
    return text ? text : "";
}

}  // namespace

std::string BackUpSqlite(const std::string& source, const std::string& partial, const std::string& target) {
    const SqliteDatabase from = OpenSqliteDatabase(source, SQLITE_OPEN_READWRITE, "catalogue");
    SqliteDatabase to = OpenSqliteDatabase(partial, SQLITE_OPEN_READWRITE, "backup");
    {
        const SqliteBackup backup(sqlite3_backup_init(to.get(), "main", from.get(), "main"));
        if (!backup) throw CatalogueError("cannot back up to " + target + ": " + sqlite3_errmsg(to.get()));
        int rc = SQLITE_BUSY;
        for (int attempt = 0; attempt < kBusyAttempts; ++attempt) {
            // All pages in one step: one read transaction, so one snapshot.
            rc = sqlite3_backup_step(backup.get(), -1);
            if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
            std::this_thread::sleep_for(kBusyPause);
        }
        if (rc != SQLITE_DONE) {
            throw CatalogueError("cannot back up " + source + " to " + target + ": " + sqlite3_errstr(rc));
        }
    }
    if (const std::string check = QueryText(to.get(), "PRAGMA quick_check"); check != "ok") {
        throw CatalogueError("the backup of " + source + " does not read back whole: " + check);
    }
    std::string count = QueryText(to.get(), "SELECT count(*) FROM product");
    // Closing the last connection folds any WAL of the copy into the file.
    if (sqlite3_close(to.release()) != SQLITE_OK) throw CatalogueError("cannot finish the backup " + target);
    return count;
}

}  // namespace prelume::server
