// Opening a SQLite file and naming its failures: the catalogue file and its backup.
#pragma once

#include "server/base/unique_sqlite.h"

#include <string>

namespace prelume::server {

// Opens `path` with `flags` for one thread at a time, waiting up to 5 s for
// another connection's lock. Throws CatalogueError "cannot open WHAT PATH: ...".
SqliteDatabase OpenSqliteDatabase(const std::string& path, int flags, const std::string& what);

// SQLite's message for the last failure of `db`, with the system's reason for
// a failure of the file itself (the system's error number of an earlier call
// would mislead on any other).
std::string SqliteReason(sqlite3* db);

}  // namespace prelume::server
