/*
 * Opens a SQLite connection that is closed again if opening fails, and turns SQLite's error state
 * into text for exceptions.
 */
#include "server/catalogue/sqlite_database.h"

#include "server/base/error.h"

#include <cstring>

namespace prelume::server {

SqliteDatabase OpenSqliteDatabase(const std::string& path, int flags, const std::string& what) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    SqliteDatabase db(raw);  // sqlite3_open_v2 hands out a handle to close even when it fails
    if (rc != SQLITE_OK) {
        // The message is built while `db` still holds the handle, since unwinding closes it.
        // SQLite leaves `raw` null only when it could not allocate the handle, so there is no
        // connection to ask for a reason.
        throw CatalogueError("cannot open " + what + " " + path + ": " + (raw ? sqlite3_errmsg(raw) : "out of memory"));
    }
    sqlite3_busy_timeout(db.get(), 5000);
    return db;
}

std::string SqliteReason(sqlite3* db) {
    std::string reason = sqlite3_errmsg(db);
    const int code = sqlite3_errcode(db);
    if (code != SQLITE_IOERR && code != SQLITE_FULL && code != SQLITE_CANTOPEN) return reason;
    if (const int error = sqlite3_system_errno(db); error != 0)
        reason += std::string(" (") + std::strerror(error) + ")";
    return reason;
}

}  // namespace prelume::server
