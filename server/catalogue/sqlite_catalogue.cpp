#include "server/catalogue/sqlite_catalogue.h"

#include "server/catalogue/catalogue_owner.h"
#include "server/catalogue/sorted_load.h"
#include "server/catalogue/sqlite_database.h"

#include "server/base/unique_sqlite.h"
#include "server/product/net_quantity.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

namespace prelume::server {

namespace {

// Marks a file as ours, so that serving some other SQLite file fails clearly.
constexpr int kApplicationId = 0x50524C4D;  // "PRLM"
// Version 2 added the checks on prices: a hand-edited negative price cannot be
// stored. Version 3 added the record of the last load. Version 4 added the
// net quantity and the promotion. Version 5 added the store: one row per
// barcode and store, '' for the chain's. Version 6 made every load a diff:
// each row carries the generation of the load that last wrote it, a row a
// load removed leaves its key in `removed`, and catalogue_state holds the
// generation, what is kept of the removals and the catalogue's own number.
constexpr int kSchemaVersion = 6;

constexpr const char* kSchema =
    "CREATE TABLE product ("
    " barcode TEXT NOT NULL,"
    " store TEXT NOT NULL DEFAULT '',"
    " description TEXT NOT NULL,"
    " label1 TEXT NOT NULL,"
    " price1_cents INTEGER NOT NULL CHECK (price1_cents >= 0),"
    " label2 TEXT NOT NULL,"
    " price2_cents INTEGER CHECK (price2_cents >= 0),"
    " net_quantity_milli INTEGER CHECK (net_quantity_milli > 0),"
    " net_unit TEXT CHECK (net_unit IN ('g', 'kg', 'ml', 'l', 'un')),"
    " promo_price_cents INTEGER CHECK (promo_price_cents >= 0),"
    " promo_start_minute INTEGER,"  // minutes since 1970-01-01 00:00 on the shop's wall clock
    " promo_end_minute INTEGER,"
    " generation INTEGER NOT NULL DEFAULT 0,"  // the load that last wrote the row
    " CHECK ((net_quantity_milli IS NULL) = (net_unit IS NULL)),"
    " CHECK ((promo_price_cents IS NULL) = (promo_start_minute IS NULL)"
    "    AND (promo_price_cents IS NULL) = (promo_end_minute IS NULL)),"
    " CHECK (promo_end_minute > promo_start_minute),"
    " PRIMARY KEY (barcode, store)"
    ") WITHOUT ROWID";

// What a server needs to apply the loads it has not seen rather than read
// everything again: the rows by generation, the keys removed, and where the
// catalogue stands. `made` tells a catalogue made anew from this one;
// `kept_after`: every removal of a later generation is still in `removed`.
constexpr const char* kChangeSchema =
    "CREATE INDEX product_generation ON product (generation);"
    "CREATE TABLE removed ("
    " barcode TEXT NOT NULL,"
    " store TEXT NOT NULL,"
    " generation INTEGER NOT NULL,"
    " PRIMARY KEY (barcode, store)"
    ") WITHOUT ROWID;"
    "CREATE INDEX removed_generation ON removed (generation);"
    "CREATE TABLE catalogue_state ("
    " one INTEGER PRIMARY KEY CHECK (one = 1),"
    " made INTEGER NOT NULL,"
    " generation INTEGER NOT NULL,"
    " kept_after INTEGER NOT NULL"
    ");"
    "INSERT INTO catalogue_state VALUES (1, abs(random() >> 1), 0, 0)";

constexpr const char* kLoadSchema =
    "CREATE TABLE last_load ("
    " one INTEGER PRIMARY KEY CHECK (one = 1),"
    " kind TEXT NOT NULL,"
    " source TEXT NOT NULL,"
    " finished_at INTEGER NOT NULL,"
    " rows INTEGER NOT NULL,"
    " duration_ms INTEGER NOT NULL"
    ")";

// Products written by one INSERT statement in a load (13 parameters each,
// far below SQLite's limit of 32766).
constexpr std::size_t kRowsPerInsert = 64;

// An unchanged load refreshes the record of the last load no more often
// than this: /health's age stays true, and a sync every few seconds that
// finds nothing new writes nothing.
constexpr std::chrono::seconds kRecordRefresh{60};

// How often a reader looks whether the catalogue's path still names the file it reads.
constexpr std::chrono::seconds kFileCheckInterval{1};

// The columns every version has; those of version 4; those of version 5.
constexpr const char* kFirstColumns = "barcode, description, label1, price1_cents, label2, price2_cents";
constexpr const char* kFourthColumns =
    "barcode, description, label1, price1_cents, label2, price2_cents, net_quantity_milli, net_unit, "
    "promo_price_cents, promo_start_minute, promo_end_minute";
constexpr const char* kColumns =
    "barcode, description, label1, price1_cents, label2, price2_cents, net_quantity_milli, net_unit, "
    "promo_price_cents, promo_start_minute, promo_end_minute, store";

using Database = SqliteDatabase;
using Statement = SqliteStatement;

// "catalogue write (FILE): disk I/O error (File too large)".
std::string Failure(sqlite3* db, const std::string& what) {
    if (!db) return what + ": out of memory";
    const char* file = sqlite3_db_filename(db, "main");
    std::string failure =
        what + (file && *file ? std::string(" (") + file + ")" : std::string()) + ": " + SqliteReason(db);
    if ((sqlite3_errcode(db) & 0xFF) == SQLITE_READONLY && file && *file) failure += NotWritableHint(file);
    return failure;
}

[[noreturn]] void Fail(sqlite3* db, const std::string& what) { throw CatalogueError(Failure(db, what)); }

Statement Prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) Fail(db, "catalogue query");
    return Statement(stmt);
}

void Exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        sqlite3_free(error);  // the same text as sqlite3_errmsg, which Failure adds the system's reason to
        Fail(db, "catalogue");
    }
}

long long QueryInt(sqlite3* db, const std::string& sql) {
    const Statement s = Prepare(db, sql);
    if (sqlite3_step(s.get()) != SQLITE_ROW) Fail(db, sql);
    return sqlite3_column_int64(s.get(), 0);
}

std::string ColumnText(sqlite3_stmt* stmt, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column))) : std::string();
}

Product ReadProduct(sqlite3_stmt* stmt) {
    Product p;
    p.barcode = ColumnText(stmt, 0);
    p.description = ColumnText(stmt, 1);
    p.label1 = ColumnText(stmt, 2);
    p.price1Cents = sqlite3_column_int64(stmt, 3);
    p.label2 = ColumnText(stmt, 4);
    if (sqlite3_column_type(stmt, 5) != SQLITE_NULL) p.price2Cents = sqlite3_column_int64(stmt, 5);
    if (sqlite3_column_type(stmt, 6) != SQLITE_NULL) {
        // The table's check keeps the unit one of the five names.
        p.netQuantity =
            NetQuantity{sqlite3_column_int64(stmt, 6), ParseNetUnit(ColumnText(stmt, 7)).value_or(NetUnit::kUnit)};
    }
    if (sqlite3_column_type(stmt, 8) != SQLITE_NULL) {
        p.promotion =
            Promotion{sqlite3_column_int64(stmt, 8), sqlite3_column_int64(stmt, 9), sqlite3_column_int64(stmt, 10)};
    }
    p.store = ColumnText(stmt, 11);
    return p;
}

void BindText(sqlite3* db, sqlite3_stmt* stmt, int index, const std::string& text) {
    // A text above SQLite's limit (1 GB) is refused here, not taken for a duplicate later.
    if (sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8) != SQLITE_OK) {
        Fail(db, "catalogue write");
    }
}

// Binds the twelve columns of `p` (kColumns' order) from parameter `first` + 1.
void BindProduct(sqlite3* db, sqlite3_stmt* stmt, int first, const Product& p) {
    BindText(db, stmt, first + 1, p.barcode);
    BindText(db, stmt, first + 2, p.description);
    BindText(db, stmt, first + 3, p.label1);
    sqlite3_bind_int64(stmt, first + 4, p.price1Cents);
    BindText(db, stmt, first + 5, p.label2);
    if (p.price2Cents)
        sqlite3_bind_int64(stmt, first + 6, *p.price2Cents);
    else
        sqlite3_bind_null(stmt, first + 6);
    if (p.netQuantity) {
        sqlite3_bind_int64(stmt, first + 7, p.netQuantity->milli);
        const std::string_view unit = NetUnitName(p.netQuantity->unit);  // a literal: static
        sqlite3_bind_text64(stmt, first + 8, unit.data(), unit.size(), SQLITE_STATIC, SQLITE_UTF8);
    } else {
        sqlite3_bind_null(stmt, first + 7);
        sqlite3_bind_null(stmt, first + 8);
    }
    if (p.promotion) {
        sqlite3_bind_int64(stmt, first + 9, p.promotion->priceCents);
        sqlite3_bind_int64(stmt, first + 10, p.promotion->start);
        sqlite3_bind_int64(stmt, first + 11, p.promotion->end);
    } else {
        for (int i = 9; i <= 11; ++i) sqlite3_bind_null(stmt, first + i);
    }
    BindText(db, stmt, first + 12, p.store);
}

void RemoveDatabaseFiles(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((path + suffix).c_str());
}

// Gives `path` the schema of an empty catalogue.
void WriteSchema(const std::string& path) {
    const Database db = OpenSqliteDatabase(path, SQLITE_OPEN_READWRITE, "catalogue");
    Exec(db.get(), "PRAGMA journal_mode=WAL");
    Exec(db.get(), std::string("BEGIN IMMEDIATE; ") + kSchema + "; " + kLoadSchema + "; " + kChangeSchema +
                       "; PRAGMA application_id=" + std::to_string(kApplicationId) +
                       "; PRAGMA user_version=" + std::to_string(kSchemaVersion) + "; COMMIT");
}

// Brings an older catalogue to the current version, all steps in one
// transaction. Versions 1 to 4 had fewer columns (versions 1 to 3 fewer
// still, version 1 no checks on prices) and one row per barcode: their
// products are copied into the current table as the chain's rows. Versions
// 1 and 2 had no record of the last load. Versions 1 to 5 kept no
// generations: every row is of generation 0, and a server reads such a
// catalogue whole once.
void Migrate(sqlite3* db, const std::string& path) {
    bool fromVersion1 = false;
    Exec(db, "BEGIN IMMEDIATE");
    try {
        const long long version = QueryInt(db, "PRAGMA user_version");  // another process may have migrated it
        fromVersion1 = version == 1;
        if (version >= 1 && version <= 4) {
            const std::string columns = version == 4 ? kFourthColumns : kFirstColumns;
            Exec(db, "ALTER TABLE product RENAME TO product_old");
            Exec(db, kSchema);
            Exec(db, "INSERT INTO product (" + columns + ") SELECT " + columns + " FROM product_old");
            Exec(db, "DROP TABLE product_old");
        }
        if (version == 1 || version == 2) Exec(db, kLoadSchema);
        if (version == 5) Exec(db, "ALTER TABLE product ADD COLUMN generation INTEGER NOT NULL DEFAULT 0");
        if (version >= 1 && version <= 5) Exec(db, kChangeSchema);
        Exec(db, "PRAGMA user_version=" + std::to_string(kSchemaVersion));
        Exec(db, "COMMIT");
    } catch (const CatalogueError& e) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw CatalogueError("cannot bring " + path + " to the current catalogue version: " + e.what() +
                             (fromVersion1 ? " (a price below zero?)" : ""));
    }
}

// The file `path` names now (device, inode), or nullopt when it names none.
std::optional<std::pair<std::uint64_t, std::uint64_t>> IdOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return std::pair<std::uint64_t, std::uint64_t>(st.st_dev, st.st_ino);
}

// Gives the disk back after a load, committed or not: a big load, or one that
// filled the disk and failed, would otherwise leave a WAL file of its size.
void ShrinkJournal(sqlite3* db) { sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr); }

}  // namespace

struct SqliteCatalogue::Reader {
    Reader(const std::string& path, std::uint64_t generation)
        : db(OpenSqliteDatabase(path, SQLITE_OPEN_READWRITE, "catalogue")),
          // The store's own row sorts after the chain's (''): one seek of the key for each.
          find(Prepare(db.get(), std::string("SELECT ") + kColumns +
                                     " FROM product WHERE barcode = ?1 AND store IN ('', ?2) ORDER BY store DESC "
                                     "LIMIT 1")),
          generation(generation) {}
    Database db;
    Statement find;            // declared after db: finalized before db closes
    std::uint64_t generation;  // the file it reads: readers of a replaced file are dropped
};

bool SqliteCatalogue::Create(const std::string& path, const std::function<void(Catalogue&)>& fill) {
    // Built under a name of its own in the same folder and linked into place
    // complete, so that no process ever sees a half-made catalogue at `path`
    // (kill -9 included), and one that is already there is never replaced.
    std::string temporary = path + ".new-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) throw CatalogueError("cannot create " + path + ": " + std::strerror(errno));
    // mkstemp makes the file private; a catalogue gets the mode any new file gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    GiveToFolderOwner(fd, path);
    ::close(fd);
    try {
        WriteSchema(temporary);
        if (fill) {
            SqliteCatalogue catalogue(temporary, Open::kExisting);
            fill(catalogue);
        }
        const Database db = OpenSqliteDatabase(temporary, SQLITE_OPEN_READWRITE, "catalogue");
        Exec(db.get(), "PRAGMA wal_checkpoint(TRUNCATE)");  // everything in the main file before it is linked
    } catch (...) {
        RemoveDatabaseFiles(temporary);
        throw;
    }
    const bool linked = ::link(temporary.c_str(), path.c_str()) == 0;
    const int error = errno;
    RemoveDatabaseFiles(temporary);
    if (!linked && error != EEXIST) throw CatalogueError("cannot create " + path + ": " + std::strerror(error));
    return linked;
}

SqliteCatalogue::SqliteCatalogue(std::string path, Open open) : path_(std::move(path)) {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) {
        if (errno != ENOENT) throw CatalogueError("cannot open catalogue " + path_ + ": " + std::strerror(errno));
        if (open == Open::kExisting) throw CatalogueError("no catalogue at " + path_);
        Create(path_, {});
    } else if (S_ISDIR(st.st_mode)) {
        throw CatalogueError(path_ + " is a directory, not a catalogue");
    } else if (st.st_size == 0) {
        throw CatalogueError(path_ + " is an empty file (0 bytes), not a Prelume catalogue");
    }

    const Database owner = OpenSqliteDatabase(path_, SQLITE_OPEN_READWRITE, "catalogue");
    sqlite3* db = owner.get();
    const Statement first = [&] {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA application_id", -1, &stmt, nullptr);
        return Statement(stmt);
    }();
    const int rc = first ? sqlite3_step(first.get()) : sqlite3_errcode(db);
    if (rc == SQLITE_NOTADB) throw CatalogueError(path_ + " is not a Prelume catalogue (not an SQLite database)");
    if (rc != SQLITE_ROW) {
        std::string message = "cannot read catalogue " + path_ + ": " + SqliteReason(db);
        if (const std::string hint = NotWritableHint(path_);
            ((rc & 0xFF) == SQLITE_CANTOPEN || (rc & 0xFF) == SQLITE_READONLY) && !hint.empty()) {
            message += hint;
        } else if ((rc & 0xFF) == SQLITE_CANTOPEN || (rc & 0xFF) == SQLITE_READONLY) {
            message += "; its folder must let " + path_ + "-wal and " + path_ + "-shm be written";
            const std::string folder = std::filesystem::path(path_).parent_path().string();
            struct statvfs fs {};
            if (::statvfs(folder.empty() ? "." : folder.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0) {
                message += " (it is on a read-only file system)";
            }
        }
        throw CatalogueError(message);
    }
    const long long applicationId = sqlite3_column_int64(first.get(), 0);
    sqlite3_reset(first.get());  // a statement still running would lock the table against a migration
    if (applicationId != kApplicationId) throw CatalogueError(path_ + " is not a Prelume catalogue");
    const long long version = QueryInt(db, "PRAGMA user_version");
    if (version >= 1 && version < kSchemaVersion) {
        Migrate(db, path_);
    } else if (version != kSchemaVersion) {
        throw CatalogueError(path_ + " is a catalogue of an unknown version (" + std::to_string(version) + ")");
    }
    fileId_ = IdOf(path_).value_or(fileId_);
    lastFileCheck_ = std::chrono::steady_clock::now();
}

SqliteCatalogue::~SqliteCatalogue() = default;

std::unique_ptr<SqliteCatalogue::Reader> SqliteCatalogue::AcquireReader() {
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(readersMutex_);
        // A catalogue deleted and made anew, or renamed over, is another file:
        // read the one the path names now.
        if (const auto now = std::chrono::steady_clock::now(); now - lastFileCheck_ >= kFileCheckInterval) {
            lastFileCheck_ = now;
            if (const auto id = IdOf(path_); id && *id != fileId_) {
                fileId_ = *id;
                ++generation_;
                idleReaders_.clear();
            }
        }
        generation = generation_;
        if (!idleReaders_.empty()) {
            auto reader = std::move(idleReaders_.back());
            idleReaders_.pop_back();
            return reader;
        }
    }
    return std::make_unique<Reader>(path_, generation);
}

void SqliteCatalogue::ReleaseReader(std::unique_ptr<Reader> reader) {
    std::lock_guard lock(readersMutex_);
    if (reader->generation == generation_) idleReaders_.push_back(std::move(reader));
}

std::optional<Product> SqliteCatalogue::Find(std::string_view barcode, std::string_view store) {
    auto reader = AcquireReader();
    sqlite3_stmt* stmt = reader->find.get();
    if (sqlite3_bind_text64(stmt, 1, barcode.data(), barcode.size(), SQLITE_STATIC, SQLITE_UTF8) != SQLITE_OK ||
        // An empty view may point nowhere, which SQLite would bind as NULL: the chain's store is ''.
        sqlite3_bind_text64(stmt, 2, store.empty() ? "" : store.data(), store.size(), SQLITE_STATIC, SQLITE_UTF8) !=
            SQLITE_OK) {
        sqlite3_clear_bindings(stmt);
        ReleaseReader(std::move(reader));
        return std::nullopt;  // longer than any barcode or store in a catalogue
    }
    std::optional<Product> found;
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) found = ReadProduct(stmt);
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        const std::string message = sqlite3_errmsg(reader->db.get());
        throw CatalogueError("catalogue lookup: " + message);  // the reader is dropped, not reused
    }
    ReleaseReader(std::move(reader));
    return found;
}

void SqliteCatalogue::ForEach(const std::function<void(const Product&)>& visit) {
    const Database db = OpenSqliteDatabase(path_, SQLITE_OPEN_READONLY, "catalogue");
    const Statement all =
        Prepare(db.get(), std::string("SELECT ") + kColumns + " FROM product ORDER BY barcode, store");
    int rc;
    while ((rc = sqlite3_step(all.get())) == SQLITE_ROW) visit(ReadProduct(all.get()));
    if (rc != SQLITE_DONE) Fail(db.get(), "catalogue read");
}

namespace {

// Reads in one snapshot of the file until it goes: a deferred transaction
// that takes its read mark at the first statement.
class ReadTransaction {
public:
    explicit ReadTransaction(sqlite3* db) : db_(db) { Exec(db_, "BEGIN"); }
    ~ReadTransaction() { sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr); }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    sqlite3* db_;
};

CatalogueVersion ReadVersion(sqlite3* db, std::int64_t* keptAfter = nullptr) {
    const Statement state = Prepare(db, "SELECT made, generation, kept_after FROM catalogue_state WHERE one = 1");
    if (sqlite3_step(state.get()) != SQLITE_ROW) Fail(db, "catalogue read (catalogue_state)");
    if (keptAfter) *keptAfter = sqlite3_column_int64(state.get(), 2);
    return {static_cast<std::uint64_t>(sqlite3_column_int64(state.get(), 0)),
            static_cast<std::uint64_t>(sqlite3_column_int64(state.get(), 1))};
}

void BindStore(sqlite3* db, sqlite3_stmt* stmt, int index, std::string_view store) {
    // An empty view may point nowhere, which SQLite would bind as NULL: the chain's store is ''.
    if (sqlite3_bind_text64(stmt, index, store.empty() ? "" : store.data(), store.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8) != SQLITE_OK) {
        Fail(db, "catalogue read");
    }
}

}  // namespace

CatalogueVersion SqliteCatalogue::ForEachOfStore(std::string_view store,
                                                 const std::function<void(const Product&)>& visit) {
    const Database db = OpenSqliteDatabase(path_, SQLITE_OPEN_READONLY, "catalogue");
    const ReadTransaction read(db.get());
    const CatalogueVersion version = ReadVersion(db.get());
    const Statement rows = Prepare(
        db.get(), std::string("SELECT ") + kColumns + " FROM product WHERE store IN ('', ?1) ORDER BY barcode, store");
    BindStore(db.get(), rows.get(), 1, store);
    int rc;
    while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) visit(ReadProduct(rows.get()));
    if (rc != SQLITE_DONE) Fail(db.get(), "catalogue read");
    return version;
}

std::optional<StoreChanges> SqliteCatalogue::ChangesSince(const CatalogueVersion& since, std::string_view store) {
    const Database db = OpenSqliteDatabase(path_, SQLITE_OPEN_READONLY, "catalogue");
    const ReadTransaction read(db.get());
    std::int64_t keptAfter = 0;
    StoreChanges changes{ReadVersion(db.get(), &keptAfter), {}};
    if (changes.version.made != since.made || since.generation > changes.version.generation ||
        static_cast<std::int64_t>(since.generation) < keptAfter) {
        return std::nullopt;
    }
    if (since.generation == changes.version.generation) return changes;
    // Each barcode with a row or a removal of the chain or the store since
    // then, with the row the store answers with now: its own (which sorts
    // after the chain's '') where it has one.
    const Statement rows = Prepare(
        db.get(), std::string("WITH changed(code) AS (SELECT barcode FROM product WHERE generation > ?1 AND store IN "
                              "('', ?2) UNION SELECT barcode FROM removed WHERE generation > ?1 AND store IN ('', ?2)) "
                              "SELECT ") +
                      kColumns +
                      ", code FROM changed LEFT JOIN product ON barcode = code AND store = (SELECT max(store) FROM "
                      "product WHERE barcode = code AND store IN ('', ?2)) ORDER BY code");
    sqlite3_bind_int64(rows.get(), 1, static_cast<sqlite3_int64>(since.generation));
    BindStore(db.get(), rows.get(), 2, store);
    int rc;
    while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
        if (sqlite3_column_type(rows.get(), 0) == SQLITE_NULL) {
            changes.answers.emplace_back(ColumnText(rows.get(), 12), std::nullopt);
        } else {
            Product p = ReadProduct(rows.get());
            std::string code = p.barcode;
            changes.answers.emplace_back(std::move(code), std::move(p));
        }
    }
    if (rc != SQLITE_DONE) Fail(db.get(), "catalogue read");
    return changes;
}

std::size_t SqliteCatalogue::Count() {
    const Database db = OpenSqliteDatabase(path_, SQLITE_OPEN_READONLY, "catalogue");
    return static_cast<std::size_t>(QueryInt(db.get(), "SELECT count(*) FROM product"));
}

std::uint64_t SqliteCatalogue::ChangeMark() {
    std::lock_guard lock(watchMutex_);
    // A file made anew or renamed over the path is a change of its own, and
    // needs a connection of its own.
    if (const auto id = IdOf(path_); !watch_ || (id && *id != watchedFileId_)) {
        watch_.reset();
        watch_ = std::make_unique<Reader>(path_, 0);
        watchedFileId_ = id.value_or(watchedFileId_);
        ++watchedFiles_;
    }
    // The generation moves with every load that changed a row, and only then:
    // a load that found nothing new wakes no server.
    const auto generation =
        static_cast<std::uint64_t>(QueryInt(watch_->db.get(), "SELECT generation FROM catalogue_state"));
    return (watchedFiles_ << 40) + generation;
}

std::optional<LoadRecord> SqliteCatalogue::LastLoad() {
    const Database db = OpenSqliteDatabase(path_, SQLITE_OPEN_READONLY, "catalogue");
    const Statement last =
        Prepare(db.get(), "SELECT kind, source, finished_at, rows, duration_ms FROM last_load WHERE one = 1");
    const int rc = sqlite3_step(last.get());
    if (rc == SQLITE_DONE) return std::nullopt;
    if (rc != SQLITE_ROW) Fail(db.get(), "catalogue read");
    LoadRecord record;
    record.kind = ColumnText(last.get(), 0);
    record.origin = ColumnText(last.get(), 1);
    record.finishedAt = sqlite3_column_int64(last.get(), 2);
    record.rows = static_cast<std::uint64_t>(sqlite3_column_int64(last.get(), 3));
    record.durationMs = sqlite3_column_int64(last.get(), 4);
    return record;
}

LoadResult SqliteCatalogue::Load(LoadMode mode, const LoadRecord& record,
                                 const std::function<void(const Put& put)>& fill) {
    return Write(mode, nullptr, record, fill);
}

LoadResult SqliteCatalogue::LoadBarcodes(const std::vector<std::string>& barcodes, const LoadRecord& record,
                                         const std::function<void(const Put& put)>& fill) {
    return Write(LoadMode::kReplace, &barcodes, record, fill);
}

LoadResult SqliteCatalogue::Write(LoadMode mode, const std::vector<std::string>* barcodes, const LoadRecord& record,
                                  const std::function<void(const Put& put)>& fill) {
    const auto started = std::chrono::steady_clock::now();
    LoadResult result;
    const Database owner = OpenSqliteDatabase(path_, SQLITE_OPEN_READWRITE, "catalogue");
    sqlite3* db = owner.get();
    // WAL with synchronous=NORMAL stays consistent after a crash of this
    // process. The products go in in key order, so a page the cache lets go
    // before the commit is a full one that is not touched again: 32 MiB is
    // as fast as four times that for a million products.
    Exec(db, "PRAGMA synchronous=NORMAL");
    Exec(db, "PRAGMA cache_size=-32768");
    Exec(db, "PRAGMA journal_size_limit=67108864");
    Exec(db, "BEGIN IMMEDIATE");
    try {
        // A write that touches no row: a catalogue this user may not write
        // is refused now, whether or not the load turns out to change it.
        Exec(db, "UPDATE catalogue_state SET generation = generation WHERE one = 0");
        // The products are compared and written once all are in, in key
        // order: that is what makes a load of a million fast.
        SortedLoad pending;
        fill([&](const Product& p) { return pending.Add(p); });

        // Which loaded rows differ from the stored ones (write), which of
        // those are new keys (fresh), and which stored rows a replace drops.
        std::vector<bool> write(pending.Size());
        std::vector<bool> fresh(pending.Size());
        std::vector<std::pair<std::string, std::string>> gone;
        std::size_t at = 0;
        if (mode == LoadMode::kReplace) {
            std::string which;
            if (barcodes) {
                // A keyed replace reads only the rows of its barcodes: those
                // asked for and those loaded.
                Exec(db, "CREATE TEMP TABLE IF NOT EXISTS load_barcode (barcode TEXT PRIMARY KEY) WITHOUT ROWID");
                Exec(db, "DELETE FROM temp.load_barcode");
                const Statement key = Prepare(db, "INSERT OR IGNORE INTO temp.load_barcode VALUES (?1)");
                const auto add = [&](const std::string& barcode) {
                    BindText(db, key.get(), 1, barcode);
                    if (sqlite3_step(key.get()) != SQLITE_DONE) Fail(db, "catalogue write");
                    sqlite3_reset(key.get());
                };
                for (const std::string& barcode : *barcodes) add(barcode);
                pending.ForEachInOrder([&](const Product& p) { add(p.barcode); });
                which = " WHERE barcode IN (SELECT barcode FROM temp.load_barcode)";
            }
            // Both in key order: one pass over each, as a merge.
            const Statement stored =
                Prepare(db, std::string("SELECT ") + kColumns + " FROM product" + which + " ORDER BY barcode, store");
            const auto next = [&] {
                const int rc = sqlite3_step(stored.get());
                if (rc != SQLITE_ROW && rc != SQLITE_DONE) Fail(db, "catalogue read");
                return rc == SQLITE_ROW;
            };
            bool more = next();
            const auto storedKey = [&] { return std::pair(ColumnText(stored.get(), 0), ColumnText(stored.get(), 11)); };
            pending.ForEachInOrder([&](const Product& p) {
                const std::size_t i = at++;
                for (; more; more = next()) {
                    auto key = storedKey();
                    const int order = key.first != p.barcode ? (key.first < p.barcode ? -1 : 1)
                                                             : (key.second == p.store  ? 0
                                                                : key.second < p.store ? -1
                                                                                       : 1);
                    if (order > 0) break;
                    if (order == 0) {
                        write[i] = ReadProduct(stored.get()) != p;
                        more = next();
                        return;
                    }
                    gone.push_back(std::move(key));
                }
                write[i] = fresh[i] = true;
            });
            for (; more; more = next()) gone.push_back(storedKey());
        } else {
            const Statement stored =
                Prepare(db, std::string("SELECT ") + kColumns + " FROM product WHERE barcode = ?1 AND store = ?2");
            pending.ForEachInOrder([&](const Product& p) {
                const std::size_t i = at++;
                BindText(db, stored.get(), 1, p.barcode);
                BindText(db, stored.get(), 2, p.store);
                const int rc = sqlite3_step(stored.get());
                if (rc == SQLITE_ROW) {
                    write[i] = ReadProduct(stored.get()) != p;
                } else if (rc == SQLITE_DONE) {
                    write[i] = fresh[i] = true;
                } else {
                    Fail(db, "catalogue read");
                }
                sqlite3_reset(stored.get());
            });
        }
        for (std::size_t i = 0; i < write.size(); ++i) {
            result.inserted += fresh[i] ? 1 : 0;
            result.updated += write[i] && !fresh[i] ? 1 : 0;
        }
        result.removed = gone.size();

        const Statement state = Prepare(db, "SELECT generation, kept_after FROM catalogue_state WHERE one = 1");
        if (sqlite3_step(state.get()) != SQLITE_ROW) Fail(db, "catalogue read (catalogue_state)");
        const std::int64_t before = sqlite3_column_int64(state.get(), 0);
        const std::int64_t keptAfter = sqlite3_column_int64(state.get(), 1);
        sqlite3_reset(state.get());
        const std::int64_t generation = before + 1;
        result.generation = static_cast<std::uint64_t>(result.Changed() ? generation : before);

        if (result.Changed()) {
            const auto written = [&](sqlite3_stmt* stmt) {
                if (sqlite3_step(stmt) != SQLITE_DONE) Fail(db, "catalogue write");
                sqlite3_reset(stmt);
            };
            const std::string insert =
                std::string("INSERT OR REPLACE INTO product (") + kColumns + ", generation) VALUES ";
            const std::string row = "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
            std::string rows = row;
            for (std::size_t i = 1; i < kRowsPerInsert; ++i) rows += ", " + row;
            const Statement one = Prepare(db, insert + row);
            const Statement many = Prepare(db, insert + rows);
            // A key written again takes back its removal: it is a row once more.
            const bool removals = QueryInt(db, "SELECT EXISTS (SELECT 1 FROM removed)") != 0;
            const Statement unremove = Prepare(db, "DELETE FROM removed WHERE barcode = ?1 AND store = ?2");
            std::vector<Product> batch;
            batch.reserve(kRowsPerInsert);
            at = 0;
            pending.ForEachInOrder([&](const Product& p) {
                const std::size_t i = at++;
                if (!write[i]) return;
                if (fresh[i] && removals) {
                    BindText(db, unremove.get(), 1, p.barcode);
                    BindText(db, unremove.get(), 2, p.store);
                    written(unremove.get());
                }
                batch.push_back(p);
                if (batch.size() < kRowsPerInsert) return;
                for (std::size_t b = 0; b < batch.size(); ++b) {
                    BindProduct(db, many.get(), static_cast<int>(b) * 13, batch[b]);
                    sqlite3_bind_int64(many.get(), static_cast<int>(b) * 13 + 13, generation);
                }
                written(many.get());
                batch.clear();
            });
            for (const Product& p : batch) {
                BindProduct(db, one.get(), 0, p);
                sqlite3_bind_int64(one.get(), 13, generation);
                written(one.get());
            }
            const Statement drop = Prepare(db, "DELETE FROM product WHERE barcode = ?1 AND store = ?2");
            const Statement remember = Prepare(db, "INSERT OR REPLACE INTO removed VALUES (?1, ?2, ?3)");
            for (const auto& [barcode, store] : gone) {
                BindText(db, drop.get(), 1, barcode);
                BindText(db, drop.get(), 2, store);
                written(drop.get());
                BindText(db, remember.get(), 1, barcode);
                BindText(db, remember.get(), 2, store);
                sqlite3_bind_int64(remember.get(), 3, generation);
                written(remember.get());
            }
            // Removals older than the generations kept go: a server that
            // holds one of those reads the catalogue whole instead.
            const std::int64_t kept = static_cast<std::int64_t>(keptGenerations_);
            const std::int64_t trimTo = std::max(keptAfter, generation - kept);
            if (trimTo > keptAfter) Exec(db, "DELETE FROM removed WHERE generation <= " + std::to_string(trimTo));
            Exec(db, "UPDATE catalogue_state SET generation = " + std::to_string(generation) +
                         ", kept_after = " + std::to_string(trimTo) + " WHERE one = 1");
        }

        const auto now = std::chrono::system_clock::now();
        const std::int64_t nowSeconds =
            std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
        const bool recordIsRecent = QueryInt(db, "SELECT count(*) FROM last_load WHERE finished_at > " +
                                                     std::to_string(nowSeconds - kRecordRefresh.count())) != 0;
        if (result.Changed() || !recordIsRecent) {
            const Statement keep = Prepare(db, "INSERT OR REPLACE INTO last_load VALUES (1, ?1, ?2, ?3, ?4, ?5)");
            BindText(db, keep.get(), 1, record.kind);
            BindText(db, keep.get(), 2, record.origin);
            sqlite3_bind_int64(keep.get(), 3, nowSeconds);
            sqlite3_bind_int64(keep.get(), 4, static_cast<sqlite3_int64>(pending.Size()));
            sqlite3_bind_int64(
                keep.get(), 5,
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                    .count());
            if (sqlite3_step(keep.get()) != SQLITE_DONE) Fail(db, "catalogue write");
        }
        Exec(db, "COMMIT");
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        ShrinkJournal(db);
        throw;
    }
    // Even a checkpoint of an empty journal starts it anew, which readers
    // count as a change of the file: a load that wrote nothing leaves it.
    if (result.Changed()) ShrinkJournal(db);
    return result;
}

void SqliteCatalogue::KeepChangesOf(std::uint64_t generations) {
    keptGenerations_ = std::max<std::uint64_t>(1, generations);
}

}  // namespace prelume::server
