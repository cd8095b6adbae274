#include "server/stats/lookup_store.h"

#include "server/base/error.h"
#include "server/base/files.h"

#include <sstream>

namespace prelume::server {

namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS not_found (code BLOB PRIMARY KEY, code_cut INTEGER NOT NULL, first INTEGER NOT NULL,"
    " last INTEGER NOT NULL, count INTEGER NOT NULL, terminals TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS hours (hour INTEGER PRIMARY KEY, found INTEGER NOT NULL, not_found INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS terminals (address TEXT PRIMARY KEY, last INTEGER NOT NULL,"
    " lookups INTEGER NOT NULL);";

// Addresses hold no space, so a space joins them.
std::string Joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : " ") + item;
    return out;
}

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> items;
    std::istringstream in(text);
    for (std::string item; in >> item;) items.push_back(item);
    return items;
}

}  // namespace

LookupStore::LookupStore(const std::string& path) : path_(path) {
    CreateParentDirectory(path);
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    db_.reset(raw);
    if (opened != SQLITE_OK) {
        throw ServerError("cannot open the lookup statistics " + path + ": " +
                          (raw ? sqlite3_errmsg(raw) : "out of memory"));
    }
    sqlite3_busy_timeout(db_.get(), 2000);
    Run(kSchema);
}

void LookupStore::Run(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string why = message ? message : sqlite3_errmsg(db_.get());
        sqlite3_free(message);
        throw ServerError("cannot write the lookup statistics " + path_ + ": " + why);
    }
}

void LookupStore::ReadInto(LookupTally& tally) {
    const auto each = [&](const char* sql, auto&& row) {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db_.get(), sql, -1, &raw, nullptr) != SQLITE_OK)
            throw ServerError("cannot read the lookup statistics " + path_ + ": " + sqlite3_errmsg(db_.get()));
        const SqliteStatement statement(raw);
        while (sqlite3_step(raw) == SQLITE_ROW) row(raw);
    };
    const auto text = [](sqlite3_stmt* s, int column) {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(s, column));
        return std::string(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(s, column)));
    };
    each("SELECT code, code_cut, first, last, count, terminals FROM not_found", [&](sqlite3_stmt* s) {
        NotFoundCode code;
        code.code = text(s, 0).substr(0, kKeptCodeBytes);
        code.codeCut = sqlite3_column_int(s, 1) != 0;
        code.first = sqlite3_column_int64(s, 2);
        code.last = sqlite3_column_int64(s, 3);
        code.count = static_cast<std::uint64_t>(sqlite3_column_int64(s, 4));
        code.terminals = Split(text(s, 5));
        tally.Restore(std::move(code));
    });
    each("SELECT hour, found, not_found FROM hours", [&](sqlite3_stmt* s) {
        tally.RestoreHour(sqlite3_column_int64(s, 0), {static_cast<std::uint64_t>(sqlite3_column_int64(s, 1)),
                                                       static_cast<std::uint64_t>(sqlite3_column_int64(s, 2))});
    });
    each("SELECT address, last, lookups FROM terminals", [&](sqlite3_stmt* s) {
        tally.RestoreTerminal(text(s, 0),
                              {sqlite3_column_int64(s, 1), static_cast<std::uint64_t>(sqlite3_column_int64(s, 2))});
    });
}

void LookupStore::Write(const LookupTally& tally) {
    Run("BEGIN IMMEDIATE; DELETE FROM not_found; DELETE FROM hours; DELETE FROM terminals;");
    try {
        const auto prepare = [&](const char* sql) {
            sqlite3_stmt* raw = nullptr;
            if (sqlite3_prepare_v2(db_.get(), sql, -1, &raw, nullptr) != SQLITE_OK)
                throw ServerError("cannot write the lookup statistics " + path_ + ": " + sqlite3_errmsg(db_.get()));
            return SqliteStatement(raw);
        };
        const auto step = [&](sqlite3_stmt* s) {
            if (sqlite3_step(s) != SQLITE_DONE)
                throw ServerError("cannot write the lookup statistics " + path_ + ": " + sqlite3_errmsg(db_.get()));
            sqlite3_reset(s);
        };
        const SqliteStatement code =
            prepare("INSERT INTO not_found (code, code_cut, first, last, count, terminals) VALUES (?, ?, ?, ?, ?, ?)");
        for (const NotFoundCode& entry : tally.NotFound()) {
            const std::string terminals = Joined(entry.terminals);
            sqlite3_bind_blob(code.get(), 1, entry.code.data(), static_cast<int>(entry.code.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int(code.get(), 2, entry.codeCut ? 1 : 0);
            sqlite3_bind_int64(code.get(), 3, entry.first);
            sqlite3_bind_int64(code.get(), 4, entry.last);
            sqlite3_bind_int64(code.get(), 5, static_cast<sqlite3_int64>(entry.count));
            sqlite3_bind_text(code.get(), 6, terminals.c_str(), -1, SQLITE_TRANSIENT);
            step(code.get());
        }
        const SqliteStatement hour = prepare("INSERT INTO hours (hour, found, not_found) VALUES (?, ?, ?)");
        for (const auto& [start, count] : tally.Hours()) {
            sqlite3_bind_int64(hour.get(), 1, start);
            sqlite3_bind_int64(hour.get(), 2, static_cast<sqlite3_int64>(count.found));
            sqlite3_bind_int64(hour.get(), 3, static_cast<sqlite3_int64>(count.notFound));
            step(hour.get());
        }
        const SqliteStatement terminal = prepare("INSERT INTO terminals (address, last, lookups) VALUES (?, ?, ?)");
        for (const auto& [address, seen] : tally.Terminals()) {
            sqlite3_bind_text(terminal.get(), 1, address.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(terminal.get(), 2, seen.last);
            sqlite3_bind_int64(terminal.get(), 3, static_cast<sqlite3_int64>(seen.lookups));
            step(terminal.get());
        }
        Run("COMMIT");
    } catch (...) {
        sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

}  // namespace prelume::server
