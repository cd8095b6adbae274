/*
 * Copies an SQLite catalogue to a file that appears under its final name only once it is complete.
 * The command checks its arguments and the catalogue before it creates anything, then fills a
 * temporary file beside the target, verifies it, flushes it to disk and renames it. A failure
 * during the copying, flushing or renaming removes the temporary file and what SQLite may have
 * left beside it. The order matters: the copy must be closed before it is flushed, and flushed
 * before it is renamed.
 */
#include "common/unique_fd.h"
#include "server/catalogue_address.h"
#include "server/command_line.h"
#include "server/commands.h"
#include "server/error.h"
#include "server/sqlite_catalogue.h"
#include "server/unique_sqlite.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

namespace prelume::server {

namespace {

constexpr const char* kHelp =
    "Usage: prelume-server backup FILE [--catalogue FILE]\n"
    "\n"
    "Copies the catalogue to FILE with SQLite's online backup: one consistent snapshot,\n"
    "also while a server reads the catalogue and an import or sync writes it. The copy\n"
    "is written next to FILE (FILE.partial-XXXXXX), checked, and renamed to FILE only\n"
    "when complete, so FILE is never half written. Restore: stop the server, copy the\n"
    "backup over the catalogue file, start the server.\n"
    "\n"
    "  --catalogue FILE  the catalogue (default $XDG_DATA_HOME/prelume/catalogue.db)\n";

// The backup takes a read snapshot; only a catalogue being recovered after a
// crash holds it off, and not for long.
constexpr int kBusyAttempts = 100;
// With 100 attempts, the pauses add up to about 10 s before the backup gives up.
constexpr std::chrono::milliseconds kBusyPause{100};

// SQLite leaves the handle null only when it could not allocate one, hence the fixed text.
std::string Reason(sqlite3* db) { return db ? sqlite3_errmsg(db) : "out of memory"; }

// Takes ownership before checking the result, because a failed open usually still yields a handle
// that must be closed.
SqliteDatabase Open(const std::string& path, int flags, const std::string& what) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    SqliteDatabase db(raw);
    if (rc != SQLITE_OK) throw CatalogueError("cannot open " + what + " " + path + ": " + Reason(raw));
    sqlite3_busy_timeout(db.get(), 5000);
    return db;
}

// Returns the first column of the first row, or SQLite's error message in its place. For the
// quick_check this is enough: whatever is not "ok" counts as a failure and becomes the reason
// shown.
std::string QueryText(sqlite3* db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) return Reason(db);
    const SqliteStatement statement(raw);
    if (sqlite3_step(raw) != SQLITE_ROW) return Reason(db);
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
    return text ? text : "";
}

// Copies `source` into the empty database file `partial` and checks the copy;
// returns the number of products in it.
std::string CopyInto(const std::string& source, const std::string& partial, const std::string& target) {
    const SqliteDatabase from = Open(source, SQLITE_OPEN_READWRITE, "catalogue");
    SqliteDatabase to = Open(partial, SQLITE_OPEN_READWRITE, "backup");
    {
        // The inner block ends the backup before the copy is queried and closed; SQLite refuses to
        // close a connection that still has an unfinished backup.
        const SqliteBackup backup(sqlite3_backup_init(to.get(), "main", from.get(), "main"));
        if (!backup) throw CatalogueError("cannot back up to " + target + ": " + Reason(to.get()));
        int rc = SQLITE_BUSY;
        for (int attempt = 0; attempt < kBusyAttempts; ++attempt) {
            // All pages in one step: one read transaction, so one snapshot.
            rc = sqlite3_backup_step(backup.get(), -1);
            // Busy and locked are the results worth another try. SQLITE_DONE ends the loop as
            // success, and other errors end it at once.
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

// Flushes a file or a directory to disk; fsync needs no write access, so opening read-only serves
// both. `target` is only for the message, which names the file the user asked for and not the
// temporary one.
void SyncFile(const std::string& path, const std::string& target) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd || ::fsync(fd.Get()) != 0) {
        throw ServerError("cannot write " + target + ": " + std::strerror(errno));
    }
}

}  // namespace

void BackupCommand(const std::vector<std::string>& args) {
    const CommandLine line = ReadCommandLine(args, {"--catalogue"}, {});
    if (line.Help()) {
        std::fputs(kHelp, stdout);
        return;
    }
    const std::string path = line.Value("--catalogue").value_or(DefaultCataloguePath());
    const CatalogueAddress address = ReadCatalogueAddress(path);
    FlagsChecked();
    if (line.Positional().size() != 1) throw UsageError("backup takes one FILE to write");
    const std::string target = line.Positional().front();
    // A PostgreSQL catalogue has no file to copy, so it is turned away before anything is opened.
    if (address.postgres) {
        throw UsageError("backup copies a catalogue file; back up the PostgreSQL catalogue " + address.shown +
                         " with pg_dump (pg_dump --table='prelume_*' ...)");
    }

    // Opened the server's way first: a missing file or one that is no
    // catalogue gets the same message as everywhere.
    SqliteCatalogue(path, SqliteCatalogue::Open::kExisting);
    std::error_code same;
    // Compares the files themselves, not their names, so another spelling of the path or a link to
    // the catalogue is caught too. A target that does not exist yet sets the error code and counts
    // as different.
    if (std::filesystem::equivalent(path, target, same)) {
        throw UsageError("backup would overwrite the catalogue " + path + " itself");
    }

    // Placed beside the target so that both are on one filesystem, where a rename replaces an
    // existing backup in a single step.
    std::string partial = target + ".partial-XXXXXX";
    // mkstemp writes the chosen name over the X's in `partial`, so the string holds the real path
    // from here on.
    const UniqueFd made(::mkstemp(partial.data()));
    if (!made) throw ServerError("cannot write " + target + ": " + std::strerror(errno));
    const auto removePartial = [&] {
        for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
            std::error_code ignored;
            std::filesystem::remove(partial + suffix, ignored);
        }
    };
    try {
        const std::string count = CopyInto(path, partial, target);
        SyncFile(partial, target);
        std::filesystem::rename(partial, target);
        // A bare name such as "backup.db" has an empty parent and stands for the current
        // directory. The directory is flushed because the rename is recorded there, not in the
        // file.
        const std::string folder = std::filesystem::path(target).parent_path().string();
        SyncFile(folder.empty() ? "." : folder, target);
        Report("backed up " + count + " products from " + path + " to " + target);
    } catch (const std::filesystem::filesystem_error& e) {
        removePartial();
        throw ServerError("cannot write " + target + ": " + e.code().message());
    } catch (...) {
        removePartial();
        throw;
    }
}

}  // namespace prelume::server
