// What a sync reads from a shop's database: the names of its query's
// columns, then the rows one at a time, each cell a text or NULL. One backend
// per kind of database (source_postgres.h, source_mariadb.h, source_odbc.h,
// source_sqlite.h), each exporting its SourceBackend; each reads the whole
// query inside one read transaction, so the rows are one snapshot, and
// streams them, so a million rows are never held at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace prelume::server {

// Where a sync takes the password when the database's own files do not.
inline constexpr const char* kSourcePasswordVariable = "PRELUME_SOURCE_PASSWORD";

// Which kind of database a --source names, what its client library is given,
// and how it is named in messages and in the catalogue's record of the load.
enum class SourceKind { kPostgres, kMariaDb, kOdbc, kSqlite };

struct SourceAddress {
    SourceKind kind = SourceKind::kSqlite;
    std::string target;  // the URI, connection string or file for the client library; never a password
    std::string shown;   // for messages and the load record: user@host:port/db
};

struct SourceOptions {
    // The longest wait for the connection (and, for SQLite, for a lock on its file).
    std::chrono::seconds connectTimeout{10};
    // The longest the database may stay silent: before the first row, between rows.
    std::chrono::seconds readTimeout{60};
    // From the environment; empty: the database's own mechanisms (~/.pgpass,
    // my.cnf option files, odbc.ini) give it, or none is needed.
    std::string password;
};

class SourceRows {
public:
    virtual ~SourceRows() = default;

    virtual const std::vector<std::string>& ColumnNames() const = 0;

    // Reads the next row: as many cells as columns, a flag per cell for NULL.
    // False after the last row. Throws SourceError when the database fails.
    virtual bool Next(std::vector<std::string>& cells, std::vector<bool>& isNull) = 0;
};

// All the rows of a short query (the change log, the rows of its barcodes),
// read at once; nullopt for NULL.
struct SourceTable {
    std::vector<std::string> columnNames;
    std::vector<std::string> columnTypes;  // as declared, where the database tells (SQLite); else empty
    std::vector<std::vector<std::optional<std::string>>> rows;
};

// One connection kept open to a shop's database between the rounds of a
// follow, and for the set-up of its change log (change_log.h). Every wait is
// bounded by the options' time-outs. Throws SourceError.
class SourceSession {
public:
    virtual ~SourceSession() = default;

    // Runs one statement that returns no rows; the rows it changed.
    virtual std::uint64_t Execute(const std::string& sql) = 0;
    // Runs one query and reads all its rows.
    virtual SourceTable Query(const std::string& sql) = 0;
    // Begins a read transaction of one snapshot: every query until Commit
    // sees the same committed state.
    virtual void BeginSnapshot() = 0;
    // Begins a transaction that writes (as far as the database has them for DDL).
    virtual void Begin() = 0;
    virtual void Commit() = 0;
    // Ends a transaction without keeping it; never throws.
    virtual void Rollback() noexcept = 0;
    // `value` as an SQL string literal, `name` as a quoted identifier, by
    // the database's own quoting.
    virtual std::string Literal(std::string_view value) = 0;
    virtual std::string Identifier(std::string_view name) = 0;
};

// One kind of database: the addresses it takes and how it opens one. Each
// backend defines one (source_*.h); the dispatcher (open_source.cpp) lists
// them and picks by the address's scheme.
struct SourceBackend {
    SourceKind kind;
    std::span<const std::string_view> schemes;  // what its --source begins with, named in the usage message
    std::span<const std::string_view> aliases;  // taken as well, not named
    // Reads the --source; throws UsageError for a bad one or one with a password.
    SourceAddress (*address)(std::string_view uri);
    // Connects, begins the read transaction and starts `query`. Throws SourceError.
    std::unique_ptr<SourceRows> (*open)(const SourceAddress& address, const std::string& query,
                                        const SourceOptions& options);
    // Connects for a follow of the change log or its set-up (a SQLite file
    // is opened to write, for the log's trim); nullptr: this kind has no
    // change log (ODBC). Throws SourceError.
    std::unique_ptr<SourceSession> (*session)(const SourceAddress& address, const SourceOptions& options);
};

// The password refusal, with where a password of this kind of database goes.
[[noreturn]] void RefusePassword(std::string_view where);

}  // namespace prelume::server
