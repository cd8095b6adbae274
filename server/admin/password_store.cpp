/*
 * Reads and replaces the single password hash kept in the catalogue, over SQLite or PostgreSQL as
 * the address says. Each call opens its own connection and closes it on return, so no state is
 * shared between calls. Reading never creates the table: a catalogue without it simply has no
 * password. Writing first makes sure that the table exists, then inserts or overwrites its one
 * row. Failures surface as CatalogueError with the address in its shown form.
 */
#include "server/admin/password_store.h"

#include "server/base/error.h"
#include "server/base/unique_pg.h"
#include "server/base/unique_sqlite.h"

#include <cstdlib>
#include <vector>

namespace prelume::server {

namespace {

// The check on id allows one row only, which is what lets the upserts below replace the hash
// instead of adding a second one.
constexpr const char* kCreate =
    "CREATE TABLE IF NOT EXISTS prelume_admin_password (id INTEGER PRIMARY KEY CHECK (id = 1), hash TEXT NOT NULL)";
constexpr const char* kSelect = "SELECT hash FROM prelume_admin_password WHERE id = 1";

// libpq messages can span several lines and end in a newline, while a ServerError message is one
// line.
std::string FirstLine(const char* text) {
    std::string line = text ? text : "";
    if (const auto end = line.find('\n'); end != std::string::npos) line.resize(end);
    return line;
}

// Neither set of flags includes SQLITE_OPEN_CREATE, so a missing catalogue is an error and not a
// new empty file.
SqliteDatabase OpenFile(const CatalogueAddress& address, bool write) {
    sqlite3* raw = nullptr;
    const int flags = write ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
    const int opened = sqlite3_open_v2(address.target.c_str(), &raw, flags, nullptr);
    // Owned before the result is checked: SQLite usually hands back a handle even when opening
    // fails, and that handle holds the message and must still be closed.
    SqliteDatabase db(raw);
    if (opened != SQLITE_OK) {
        throw CatalogueError("cannot open the catalogue " + address.shown + ": " +
                             (raw ? sqlite3_errmsg(raw) : "out of memory"));
    }
    sqlite3_busy_timeout(db.get(), 5000);
    return db;
}

// Keys and values are parallel arrays, so each key needs its value at the same index, and both
// must end with a null pointer.
UniquePgConn Connect(const CatalogueAddress& address) {
    std::vector<const char*> keys{"dbname", "connect_timeout", "client_encoding", "application_name"};
    std::vector<const char*> values{address.target.c_str(), "10", "UTF8", "prelume-server"};
    if (const char* password = std::getenv(kCataloguePasswordVariable); password && *password) {
        keys.push_back("password");
        values.push_back(password);
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    // The final 1 lets dbname hold a whole connection string or URI. Later entries win over
    // earlier ones, so the password from the environment replaces one given in the address.
    UniquePgConn connection(PQconnectdbParams(keys.data(), values.data(), 1));
    if (!connection || PQstatus(connection.get()) != CONNECTION_OK) {
        throw CatalogueError("cannot connect to the catalogue " + address.shown + ": " +
                             (connection ? FirstLine(PQerrorMessage(connection.get())) : "out of memory"));
    }
    // CREATE TABLE IF NOT EXISTS raises a notice when the table is already there; libpq would
    // print it to stderr by default.
    PQsetNoticeProcessor(
        connection.get(), [](void*, const char*) {}, nullptr);
    return connection;
}

// Values are passed apart from the SQL, as text, with their types left to the server. `expected`
// is PGRES_TUPLES_OK for a query and PGRES_COMMAND_OK for a statement that returns no rows.
UniquePgResult Run(PGconn* connection, const CatalogueAddress& address, const char* sql,
                   const std::vector<const char*>& parameters, ExecStatusType expected) {
    UniquePgResult result(PQexecParams(connection, sql, static_cast<int>(parameters.size()), nullptr, parameters.data(),
                                       nullptr, nullptr, 0));
    if (!result || PQresultStatus(result.get()) != expected) {
        throw CatalogueError("cannot use the catalogue " + address.shown +
                             " for the page's password: " + FirstLine(PQerrorMessage(connection)));
    }
    return result;
}

}  // namespace

std::optional<std::string> ReadPasswordHash(const CatalogueAddress& address) {
    if (address.postgres) {
        const UniquePgConn connection = Connect(address);
        // to_regclass gives NULL for an unknown table where a plain SELECT would fail, so an unset
        // password can be told from a real error.
        const UniquePgResult exists = Run(
            connection.get(), address, "SELECT to_regclass('prelume_admin_password') IS NOT NULL", {}, PGRES_TUPLES_OK);
        if (std::string(PQgetvalue(exists.get(), 0, 0)) != "t") return std::nullopt;
        const UniquePgResult result = Run(connection.get(), address, kSelect, {}, PGRES_TUPLES_OK);
        if (PQntuples(result.get()) == 0) return std::nullopt;
        return std::string(PQgetvalue(result.get(), 0, 0));
    }
    const SqliteDatabase db = OpenFile(address, false);
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db.get(), kSelect, -1, &raw, nullptr) != SQLITE_OK) {
        return std::nullopt;  // no such table: no password set
    }
    const SqliteStatement statement(raw);
    const int step = sqlite3_step(raw);
    if (step == SQLITE_ROW) return std::string(reinterpret_cast<const char*>(sqlite3_column_text(raw, 0)));
    if (step == SQLITE_DONE) return std::nullopt;
    throw CatalogueError("cannot read the catalogue " + address.shown + ": " + sqlite3_errmsg(db.get()));
}

void WritePasswordHash(const CatalogueAddress& address, const std::string& hash) {
    constexpr const char* kUpsert =
        "INSERT INTO prelume_admin_password (id, hash) VALUES (1, $1) ON CONFLICT (id) DO UPDATE SET hash = "
        "excluded.hash";
    if (address.postgres) {
        const UniquePgConn connection = Connect(address);
        Run(connection.get(), address, kCreate, {}, PGRES_COMMAND_OK);
        Run(connection.get(), address, kUpsert, {hash.c_str()}, PGRES_COMMAND_OK);
        return;
    }
    const SqliteDatabase db = OpenFile(address, true);
    // Builds the error when called, so the message is that of the step that has just failed.
    const auto fail = [&] {
        return CatalogueError("cannot write the catalogue " + address.shown + ": " + sqlite3_errmsg(db.get()));
    };
    if (sqlite3_exec(db.get(), kCreate, nullptr, nullptr, nullptr) != SQLITE_OK) throw fail();
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db.get(),
                           "INSERT INTO prelume_admin_password (id, hash) VALUES (1, ?1) ON CONFLICT (id) DO "
                           "UPDATE SET hash = excluded.hash",
                           -1, &raw, nullptr) != SQLITE_OK)
        throw fail();
    const SqliteStatement statement(raw);
    sqlite3_bind_text(raw, 1, hash.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(raw) != SQLITE_DONE) throw fail();
}

}  // namespace prelume::server
