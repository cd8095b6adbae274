#include "server/sources/source_sqlite.h"

#include "server/base/error.h"
#include "server/base/unique_sqlite.h"

namespace prelume::server {

namespace {

class SqliteRows final : public SourceRows {
public:
    SqliteRows(const SourceAddress& address, const std::string& query, const SourceOptions& options)
        : shown_(address.shown), readTimeout_(options.readTimeout) {
        sqlite3* raw = nullptr;
        const int rc =
            sqlite3_open_v2(address.target.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        database_.reset(raw);  // a handle to close even when the open failed
        if (rc != SQLITE_OK) Fail("cannot open");
        // A writer's lock is waited for as long as a connection would be.
        sqlite3_busy_timeout(raw, static_cast<int>(options.connectTimeout.count() * 1000));
        // A query that yields no row for the read time-out is stopped.
        sqlite3_progress_handler(raw, 10000, &SqliteRows::TooSlow, this);
        if (sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) Fail("cannot begin a transaction on");
        sqlite3_stmt* stmt = nullptr;
        const char* tail = nullptr;
        lastRow_ = std::chrono::steady_clock::now();
        if (sqlite3_prepare_v2(raw, query.c_str(), static_cast<int>(query.size()), &stmt, &tail) != SQLITE_OK) {
            Fail("the query failed on");
        }
        statement_.reset(stmt);
        if (!statement_) throw SourceError("the query file holds no statement");
        for (; tail && *tail; ++tail) {
            if (*tail != ' ' && *tail != '\n' && *tail != '\r' && *tail != '\t' && *tail != ';') {
                throw SourceError("the query file holds more than one statement");
            }
        }
        const int columns = sqlite3_column_count(stmt);
        if (columns == 0) throw SourceError("the query returns no rows: it must be a SELECT");
        for (int i = 0; i < columns; ++i) columnNames_.emplace_back(sqlite3_column_name(stmt, i));
    }

    const std::vector<std::string>& ColumnNames() const override { return columnNames_; }

    bool Next(std::vector<std::string>& cells, std::vector<bool>& isNull) override {
        if (done_) return false;
        lastRow_ = std::chrono::steady_clock::now();
        sqlite3_stmt* stmt = statement_.get();
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE) {
            done_ = true;
            return false;
        }
        if (rc != SQLITE_ROW) {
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
            if (!text) {
                isNull[i] = true;
                cells[i].clear();
            } else {
                cells[i].assign(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, c)));
            }
        }
        return true;
    }

private:
    static int TooSlow(void* self) {
        auto* rows = static_cast<SqliteRows*>(self);
        rows->timedOut_ = std::chrono::steady_clock::now() - rows->lastRow_ > rows->readTimeout_;
        return rows->timedOut_ ? 1 : 0;
    }

    [[noreturn]] void Fail(const std::string& what) {
        throw SourceError(what + " " + shown_ + ": " +
                          (database_ ? sqlite3_errmsg(database_.get()) : std::string("out of memory")));
    }

    std::string shown_;
    std::chrono::seconds readTimeout_;
    SqliteDatabase database_;
    SqliteStatement statement_;  // declared after the database: finalized first
    std::vector<std::string> columnNames_;
    std::chrono::steady_clock::time_point lastRow_;
    bool timedOut_ = false;
    bool done_ = false;
};

}  // namespace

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

}  // namespace prelume::server
