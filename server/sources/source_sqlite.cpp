/*
 * Reads a query's rows out of an SQLite file for a sync, and runs single statements on such a file
 * through a session that can write. kSqliteSource ties the address parser to the two open
 * functions, whose objects each own one connection. The connections are opened without SQLite's
 * mutex, so one object must not be used by two threads at once. While a statement runs, a progress
 * handler compares a start time with the read time-out and sets timedOut_, which the stepping loop
 * then reads to tell a time-out from other failures.
 */
#include "server/sources/source_sqlite.h"

#include "server/base/error.h"
#include "server/base/unique_sqlite.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace prelume::server {

namespace {

// The database's last error, with the operating system's reason where there
// is one ("Permission denied").
[[noreturn]] void ThrowSqliteError(sqlite3* database, const std::string& what, const std::string& shown) {
    // Zero means the operating system gave no reason, and the brackets are left out. The handle
    // must still be open, with no other call made on it since the failure, or the texts would
    // describe something else.
    const int error = sqlite3_system_errno(database);
    throw SourceError(what + " " + shown + ": " + sqlite3_errmsg(database) +
                      (error != 0 ? std::string(" (") + std::strerror(error) + ")" : ""));
}

// Whether the database file is in WAL mode: its header's read and write
// versions are 2.
bool InWalMode(const std::string& path) {
    // A file that is missing, unreadable or shorter than 20 bytes fails the read and counts as not
    // in WAL mode.
    std::ifstream file(path, std::ios::binary);
    char header[20] = {};
    return file.read(header, sizeof header) && header[18] == 2 && header[19] == 2;
}

// An id without a passwd entry, as happens in containers, gives a null pointer; the number then
// stands in for the name, as in "uid 1000".
std::string UserName() {
    const passwd* user = ::getpwuid(::geteuid());
    return user ? user->pw_name : "uid " + std::to_string(::geteuid());
}

// What a reader of a WAL database that no program holds open lacks: the
// shared-memory file beside it, which it must create. Empty when that is not
// why the open failed.
std::string WalNeeds(const std::string& path) {
    std::error_code ignored;
    // A -shm file that is already there rules this cause out. The error_code overload keeps exists
    // from throwing, since another error is being reported at this point.
    if (!InWalMode(path) || std::filesystem::exists(path + "-shm", ignored)) return "";
    // For /srv/shop/shop.db the folder is /srv/shop, and the file to be created is
    // /srv/shop/shop.db-shm.
    const std::string folder = std::filesystem::path(path).parent_path().string();
    const std::string reason =
        ::access(folder.c_str(), W_OK) == 0 ? "" : std::string(" (") + std::strerror(errno) + ")";
    return "it is in WAL mode, and no program has it open: a reader must create " + path + "-shm, and user " +
           UserName() + " cannot write to " + folder + reason + ". Give that user write " + "access to " + folder +
           " (for prelume-sync.service also ReadWritePaths=" + folder +
           "), or sync while the shop's program has the database open";
}

// Runs one SELECT in a read transaction and hands out its rows one at a time. The constructor does
// everything short of the first step, so an object that exists has a prepared statement and its
// column names. If the constructor throws, the members already built still finalize the statement
// and close the connection.
class SqliteRows final : public SourceRows {
public:
    SqliteRows(const SourceAddress& address, const std::string& query, const SourceOptions& options)
        : shown_(address.shown), path_(address.target), readTimeout_(options.readTimeout) {
        sqlite3* raw = nullptr;
        // Without SQLITE_OPEN_CREATE a missing file is an error, not a new empty database. SQLite
        // opens lazily, so a WAL problem may surface only at a later call; that is why Fail looks
        // for it whatever the step.
        const int rc =
            sqlite3_open_v2(address.target.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        database_.reset(raw);  // a handle to close even when the open failed
        if (rc != SQLITE_OK) Fail("cannot open");
        // A writer's lock is waited for as long as a connection would be.
        sqlite3_busy_timeout(raw, static_cast<int>(options.connectTimeout.count() * 1000));
        // A query that yields no row for the read time-out is stopped.
        sqlite3_progress_handler(raw, 10000, &SqliteRows::TooSlow, this);
        // A plain BEGIN is deferred: the first read fixes the snapshot, and all rows then come
        // from that one state of the database. There is no COMMIT, as closing the connection ends
        // the transaction.
        if (sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) Fail("cannot begin a transaction on");
        sqlite3_stmt* stmt = nullptr;
        const char* tail = nullptr;
        lastRow_ = std::chrono::steady_clock::now();
        if (sqlite3_prepare_v2(raw, query.c_str(), static_cast<int>(query.size()), &stmt, &tail) != SQLITE_OK) {
            Fail("the query failed on");
        }
        statement_.reset(stmt);
        // Blank text or a lone comment prepares without an error but yields a null statement.
        if (!statement_) throw SourceError("the query file holds no statement");
        // The tail starts just past the first statement, and SQLite would leave it unrun without a
        // word. "SELECT 1;" followed by a newline passes, while "SELECT 1; SELECT 2" stops at the
        // second S and is refused.
        for (; tail && *tail; ++tail) {
            if (*tail != ' ' && *tail != '\n' && *tail != '\r' && *tail != '\t' && *tail != ';') {
                throw SourceError("the query file holds more than one statement");
            }
        }
        const int columns = sqlite3_column_count(stmt);
        // An INSERT or a CREATE has no result columns, so it is refused here before it is ever
        // stepped.
        if (columns == 0) throw SourceError("the query returns no rows: it must be a SELECT");
        for (int i = 0; i < columns; ++i) columnNames_.emplace_back(sqlite3_column_name(stmt, i));
    }

    const std::vector<std::string>& ColumnNames() const override { return columnNames_; }

    // Returns false at the end of the rows and throws on failure. The caller's vectors are
    // refilled on each call, so their storage can be reused from row to row.
    bool Next(std::vector<std::string>& cells, std::vector<bool>& isNull) override {
        // Stepping a finished statement again would restart the query and deliver its rows a
        // second time.
        if (done_) return false;
        // Restarting the clock here leaves out the time the caller spent on the previous row: with
        // a limit of 30 s, a pause of 60 s between two calls does no harm.
        lastRow_ = std::chrono::steady_clock::now();
        sqlite3_stmt* stmt = statement_.get();
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE) {
            done_ = true;
            return false;
        }
        if (rc != SQLITE_ROW) {
            // A stop by the progress handler comes back as an interrupt, whose own message would
            // not mention the time limit.
            if (timedOut_) {
                throw SourceError(shown_ + " gave no row for " + std::to_string(readTimeout_.count()) +
                                  " s (--read-timeout)");
            }
            Fail("reading rows from");
        }
        const std::size_t columns = columnNames_.size();
        cells.resize(columns);
        isNull.assign(columns, false);
        for (std::size_t i = 0; i < columns; ++i) {
            const int c = static_cast<int>(i);
            // Numbers come as SQLite writes them in text: integers exactly,
            // reals with up to 15 significant digits.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
            // NULL and the empty string both end up as an empty cell; only the isNull flag tells
            // them apart.
            if (!text) {
                isNull[i] = true;
                cells[i].clear();
            } else {
                // The byte count is asked for after the text, because the conversion to text can
                // change it. Passing a length also keeps zero bytes inside the value.
                cells[i].assign(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, c)));
            }
        }
        return true;
    }

private:
    // SQLite calls this about every 10000 virtual machine instructions, on the thread that is
    // stepping, so the members it touches need no lock. A nonzero return stops the statement.
    static int TooSlow(void* self) {
        auto* rows = static_cast<SqliteRows*>(self);
        rows->timedOut_ = std::chrono::steady_clock::now() - rows->lastRow_ > rows->readTimeout_;
        return rows->timedOut_ ? 1 : 0;
    }

    // The constructor may call this too, since the names and the handle are set before its first
    // check. A null handle means SQLite had no memory even for the connection object, so there is
    // no message to ask for.
    [[noreturn]] void Fail(const std::string& what) {
        if (!database_) throw SourceError(what + " " + shown_ + ": out of memory");
        // The low byte is the primary code: SQLITE_READONLY_CANTINIT, 1288, becomes 8, which is
        // SQLITE_READONLY.
        const int code = sqlite3_errcode(database_.get()) & 0xFF;
        if (code == SQLITE_CANTOPEN || code == SQLITE_READONLY) {
            if (const std::string needs = WalNeeds(path_); !needs.empty()) {
                throw SourceError("cannot read " + shown_ + ": " + needs);
            }
        }
        ThrowSqliteError(database_.get(), what, shown_);
    }

    std::string shown_;
    std::string path_;
    std::chrono::seconds readTimeout_;
    SqliteDatabase database_;
    SqliteStatement statement_;  // declared after the database: finalized first
    std::vector<std::string> columnNames_;
    std::chrono::steady_clock::time_point lastRow_;
    bool timedOut_ = false;
    bool done_ = false;
};

// A connection that writes: the change log's set-up and its trim.
class SqliteSession final : public SourceSession {
public:
    SqliteSession(const SourceAddress& address, const SourceOptions& options)
        : shown_(address.shown), path_(address.target), readTimeout_(options.readTimeout) {
        sqlite3* raw = nullptr;
        int rc = sqlite3_open_v2(address.target.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        database_.reset(raw);
        if (rc != SQLITE_OK) {
            // A file this user may only read still tells whether it has a change log (it
            // follows by full diffs without one); the set-up and a log's trim then say why.
            raw = nullptr;
            rc = sqlite3_open_v2(address.target.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
            // This also closes the handle left by the failed first attempt.
            database_.reset(raw);
        }
        if (rc != SQLITE_OK) Fail("cannot open");
        sqlite3_busy_timeout(raw, static_cast<int>(options.connectTimeout.count() * 1000));
        sqlite3_progress_handler(raw, 10000, &SqliteSession::TooSlow, this);
    }

    // The count is that of the latest INSERT, UPDATE or DELETE on this connection, so it means
    // something only after one of those.
    std::uint64_t Execute(const std::string& sql) override {
        Run(sql, nullptr);
        return static_cast<std::uint64_t>(sqlite3_changes(database_.get()));
    }

    // Holds the whole result in memory, unlike SqliteRows.
    SourceTable Query(const std::string& sql) override {
        SourceTable table;
        Run(sql, &table);
        return table;
    }

    void BeginSnapshot() override { Execute("BEGIN"); }
    // IMMEDIATE takes the write lock at once, so waiting for another writer happens here. A
    // deferred transaction that reads first and writes later can fail as busy without any wait.
    void Begin() override { Execute("BEGIN IMMEDIATE"); }
    void Commit() override { Execute("COMMIT"); }
    // Goes round Run, which may throw, and ignores the result, so it can be called while another
    // error is being handled or when no transaction is open.
    void Rollback() noexcept override { sqlite3_exec(database_.get(), "ROLLBACK", nullptr, nullptr, nullptr); }

    std::string Literal(std::string_view value) override { return Quoted(value, '\''); }
    std::string Identifier(std::string_view name) override { return Quoted(name, '"'); }

private:
    // Doubles the quote character inside the text: O'Brien becomes 'O''Brien' as a literal, and
    // a"b becomes "a""b" as an identifier.
    static std::string Quoted(std::string_view text, char quote) {
        std::string quoted(1, quote);
        for (const char ch : text) {
            if (ch == quote) quoted += quote;
            quoted += ch;
        }
        return quoted + quote;
    }

    // Runs the first statement in sql; text after it is not looked at, so callers pass one
    // statement at a time. With a null table the rows are stepped through and dropped, which still
    // carries the statement to its end.
    void Run(const std::string& sql, SourceTable* table) {
        // The clock starts once per statement and not per row, so the limit covers the whole
        // result: at 30 s, a query still delivering rows after 31 s can be stopped.
        started_ = std::chrono::steady_clock::now();
        timedOut_ = false;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(database_.get(), sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) !=
            SQLITE_OK) {
            Fail("a statement failed on");
        }
        const SqliteStatement statement(stmt);
        if (!statement) return;
        const int columns = sqlite3_column_count(stmt);
        if (table) {
            for (int i = 0; i < columns; ++i) {
                table->columnNames.emplace_back(sqlite3_column_name(stmt, i));
                // The declared type, where the column is a table's: what the change log's barcode takes.
                const char* type = sqlite3_column_decltype(stmt, i);
                table->columnTypes.emplace_back(type ? type : "");
            }
        }
        for (;;) {
            const int rc = sqlite3_step(stmt);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) {
                if (timedOut_) {
                    throw SourceError(shown_ + " gave no answer for " + std::to_string(readTimeout_.count()) +
                                      " s (--read-timeout)");
                }
                Fail("a statement failed on");
            }
            if (!table) continue;
            auto& row = table->rows.emplace_back();
            for (int i = 0; i < columns; ++i) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
                if (text) {
                    row.emplace_back(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i))));
                } else {
                    // A NULL stays distinct from an empty string, as an empty optional.
                    row.emplace_back(std::nullopt);
                }
            }
        }
    }

    static int TooSlow(void* self) {
        auto* session = static_cast<SqliteSession*>(self);
        session->timedOut_ = std::chrono::steady_clock::now() - session->started_ > session->readTimeout_;
        return session->timedOut_ ? 1 : 0;
    }

    [[noreturn]] void Fail(const std::string& what) {
        if (!database_) throw SourceError(what + " " + shown_ + ": out of memory");
        ThrowSqliteError(database_.get(), what, shown_);
    }

    std::string shown_;
    std::string path_;
    std::chrono::seconds readTimeout_;
    SqliteDatabase database_;
    std::chrono::steady_clock::time_point started_;
    bool timedOut_ = false;
};

SourceAddress SqliteAddress(std::string_view uri) {
    const std::string_view path = uri.substr(std::string_view("sqlite://").size());
    if (!path.starts_with('/')) {
        throw UsageError("--source sqlite: takes an absolute path: sqlite:///path/to/file.db");
    }
    return {SourceKind::kSqlite, std::string(path), std::string(uri)};
}

std::unique_ptr<SourceRows> OpenSqlite(const SourceAddress& address, const std::string& query,
                                       const SourceOptions& options) {
    return std::make_unique<SqliteRows>(address, query, options);
}

std::unique_ptr<SourceSession> OpenSqliteSession(const SourceAddress& address, const SourceOptions& options) {
    return std::make_unique<SqliteSession>(address, options);
}

constexpr std::string_view kSqliteSchemes[] = {"sqlite://"};

}  // namespace

// A const at namespace scope would be private to its source file; the extern declaration in the
// header is what lets other files link to it.
const SourceBackend kSqliteSource{SourceKind::kSqlite, kSqliteSchemes, {},
                                  &SqliteAddress,      &OpenSqlite,    &OpenSqliteSession};

}  // namespace prelume::server
