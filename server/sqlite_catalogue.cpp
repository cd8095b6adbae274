/*
 * Keeps the products in one SQLite table and serves lookups, full walks, counts and loads from it.
 * The constructor creates or checks the file and closes it again; after that each operation works
 * from path_ with connections of its own. Lookups borrow a connection with a ready statement from
 * a pool guarded by a mutex, so several threads can search at once. A load runs in a single
 * transaction on a separate connection and takes effect whole or not at all.
 */
#include "server/sqlite_catalogue.h"

#include <sqlite3.h>

#include <sys/stat.h>

#include <utility>

namespace prelume::server {

namespace {

// Marks a file as ours, so that serving some other SQLite file fails clearly.
constexpr int kApplicationId = 0x50524C4D;  // "PRLM"
// Stored in the file's user_version. A file with another number is refused and not converted, so
// raising this shuts out existing catalogues unless a migration is added.
constexpr int kSchemaVersion = 1;

// Only the second price may be NULL. WITHOUT ROWID keeps the rows in the primary key's own tree,
// so a lookup by barcode needs one search and a walk in barcode order needs no sort.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS product ("
    " barcode TEXT PRIMARY KEY NOT NULL,"
    " description TEXT NOT NULL,"
    " label1 TEXT NOT NULL,"
    " price1_cents INTEGER NOT NULL,"
    " label2 TEXT NOT NULL,"
    " price2_cents INTEGER"
    ") WITHOUT ROWID";

// ReadProduct reads these by position, 0 to 5, and Load binds them as ?1 to ?6; a change of order
// or number must be made in all three places.
constexpr const char* kColumns = "barcode, description, label1, price1_cents, label2, price2_cents";

// sqlite3_close refuses to close a connection that still has statements, so each Statement must be
// destroyed before its Database.
struct DatabaseCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StatementCloser {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

[[noreturn]] void Fail(sqlite3* db, const std::string& what) {
    throw CatalogueError(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

// Leaves out SQLite's mutex, so a connection may serve only one thread at a time. A lock held by
// another connection is waited for up to 5000 ms before a call fails as busy.
Database OpenDatabase(const std::string& path, int flags) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    Database db(raw);  // sqlite3_open_v2 hands out a handle to close even when it fails
    if (rc != SQLITE_OK) {
        throw CatalogueError("cannot open catalogue " + path + ": " + (raw ? sqlite3_errmsg(raw) : "out of memory"));
    }
    sqlite3_busy_timeout(db.get(), 5000);
    return db;
}

Statement Prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) Fail(db, "catalogue query");
    return Statement(stmt);
}

void Exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        // The text is copied before it is freed, as the exception outlives SQLite's buffer.
        // Freeing a null pointer does nothing.
        std::string message = error ? error : sqlite3_errmsg(db);
        sqlite3_free(error);
        throw CatalogueError("catalogue: " + message);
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
    // Reading NULL as an integer gives 0, so without this test a missing second price would turn
    // into a price of zero.
    if (sqlite3_column_type(stmt, 5) != SQLITE_NULL) p.price2Cents = sqlite3_column_int64(stmt, 5);
    return p;
}

// SQLITE_STATIC makes SQLite keep the pointer without copying, so the text must stay alive and
// unchanged until the binding is cleared or replaced.
void BindText(sqlite3_stmt* stmt, int index, const std::string& text) {
    sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// A pooled connection with its lookup already prepared, so that a repeated Find skips both the
// opening and the parsing of the SQL.
struct SqliteCatalogue::Reader {
    explicit Reader(const std::string& path)
        : db(OpenDatabase(path, SQLITE_OPEN_READWRITE)),
          find(Prepare(db.get(), std::string("SELECT ") + kColumns + " FROM product WHERE barcode = ?1")) {}
    Database db;
    Statement find;  // declared after db: finalized before db closes
};

SqliteCatalogue::SqliteCatalogue(std::string path, Open open) : path_(std::move(path)) {
    const bool exists = FileExists(path_);
    if (!exists && open == Open::kExisting) throw CatalogueError("no catalogue at " + path_);

    const Database owner = OpenDatabase(path_, SQLITE_OPEN_READWRITE | (exists ? 0 : SQLITE_OPEN_CREATE));
    sqlite3* db = owner.get();
    // A file that is not an SQLite database can open without an error and fail only at this first
    // read, so the error is reworded here.
    const long long applicationId = [&] {
        try {
            return QueryInt(db, "PRAGMA application_id");
        } catch (const CatalogueError&) {
            throw CatalogueError(path_ + " is not a Prelume catalogue");
        }
    }();
    // A file without tables, such as one just created, gets the schema and the marks below. With
    // tables present, both marks must match and nothing is changed.
    const bool fresh = QueryInt(db, "SELECT count(*) FROM sqlite_schema") == 0;
    if (fresh) {
        // WAL mode is recorded in the file, so later connections find it without setting it.
        Exec(db, "PRAGMA journal_mode=WAL");
        Exec(db, std::string(kSchema));
        Exec(db, "PRAGMA application_id=" + std::to_string(kApplicationId));
        Exec(db, "PRAGMA user_version=" + std::to_string(kSchemaVersion));
    } else if (applicationId != kApplicationId) {
        throw CatalogueError(path_ + " is not a Prelume catalogue");
    } else if (QueryInt(db, "PRAGMA user_version") != kSchemaVersion) {
        throw CatalogueError(path_ + " is a catalogue of an unknown version");
    }
}

// Defined here because destroying the pool needs the full Reader type, which the header only
// declares.
SqliteCatalogue::~SqliteCatalogue() = default;

std::unique_ptr<SqliteCatalogue::Reader> SqliteCatalogue::AcquireReader() {
    {
        std::lock_guard lock(readersMutex_);
        if (!idleReaders_.empty()) {
            auto reader = std::move(idleReaders_.back());
            idleReaders_.pop_back();
            return reader;
        }
    }
    // Opened after the lock is released, so a slow open does not hold up threads that return or
    // take a reader.
    return std::make_unique<Reader>(path_);
}

// The pool has no cap, but it holds at most as many readers as there were lookups running at one
// time.
void SqliteCatalogue::ReleaseReader(std::unique_ptr<Reader> reader) {
    std::lock_guard lock(readersMutex_);
    idleReaders_.push_back(std::move(reader));
}

std::optional<Product> SqliteCatalogue::Find(std::string_view barcode) {
    auto reader = AcquireReader();
    sqlite3_stmt* stmt = reader->find.get();
    sqlite3_bind_text(stmt, 1, barcode.data(), static_cast<int>(barcode.size()), SQLITE_STATIC);
    std::optional<Product> found;
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) found = ReadProduct(stmt);
    // ReadProduct has copied the values by now. The reset ends the read, so an idle reader does
    // not hold on to an old snapshot, and clearing drops the pointer into the caller's barcode.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        const std::string message = sqlite3_errmsg(reader->db.get());
        throw CatalogueError("catalogue lookup: " + message);  // the reader is dropped, not reused
    }
    ReleaseReader(std::move(reader));
    return found;
}

// Uses a connection of its own, and one statement sees one snapshot, so a load that commits during
// the walk does not show. Barcodes compare as bytes: "10" comes before "9". Each product passed to
// visit is a temporary that the callback must copy to keep.
void SqliteCatalogue::ForEach(const std::function<void(const Product&)>& visit) {
    const Database db = OpenDatabase(path_, SQLITE_OPEN_READONLY);
    const Statement all = Prepare(db.get(), std::string("SELECT ") + kColumns + " FROM product ORDER BY barcode");
    int rc;
    while ((rc = sqlite3_step(all.get())) == SQLITE_ROW) visit(ReadProduct(all.get()));
    // The loop also ends on an error; without this check a broken read would pass for a complete
    // walk.
    if (rc != SQLITE_DONE) Fail(db.get(), "catalogue read");
}

std::size_t SqliteCatalogue::Count() {
    const Database db = OpenDatabase(path_, SQLITE_OPEN_READONLY);
    return static_cast<std::size_t>(QueryInt(db.get(), "SELECT count(*) FROM product"));
}

// The Put handed to fill refers to local variables and must not be kept after fill returns.
void SqliteCatalogue::Load(LoadMode mode, const std::function<void(const Put& put)>& fill) {
    const Database owner = OpenDatabase(path_, SQLITE_OPEN_READWRITE);
    sqlite3* db = owner.get();
    // WAL with synchronous=NORMAL stays consistent after a crash of this
    // process; a big page cache keeps a million inserts off the disk until commit.
    Exec(db, "PRAGMA synchronous=NORMAL");
    // A negative size counts KiB: 131072 KiB is 128 MiB. The setting goes away with this
    // connection.
    Exec(db, "PRAGMA cache_size=-131072");
    // Takes the write lock before fill runs, so a rival writer is waited for here and not halfway
    // through the rows. It stands outside the try because a failed BEGIN leaves nothing to roll
    // back.
    Exec(db, "BEGIN IMMEDIATE");
    try {
        if (mode == LoadMode::kReplace) Exec(db, "DELETE FROM product");
        // With kReplace a barcode given twice keeps its first row and the second put returns
        // false. In the other mode the later row takes the place of the earlier one or of the one
        // already stored.
        const Statement insert = Prepare(db, std::string(mode == LoadMode::kReplace ? "INSERT" : "INSERT OR REPLACE") +
                                                 " INTO product (" + kColumns + ") VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        const Put put = [&](const Product& p) {
            sqlite3_stmt* stmt = insert.get();
            BindText(stmt, 1, p.barcode);
            BindText(stmt, 2, p.description);
            BindText(stmt, 3, p.label1);
            sqlite3_bind_int64(stmt, 4, p.price1Cents);
            BindText(stmt, 5, p.label2);
            if (p.price2Cents)
                sqlite3_bind_int64(stmt, 6, *p.price2Cents);
            else
                sqlite3_bind_null(stmt, 6);
            const int rc = sqlite3_step(stmt);
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
            if (rc == SQLITE_DONE) return true;
            // A refused row undoes only its own insert; the transaction stays open and fill may go
            // on.
            if (rc == SQLITE_CONSTRAINT) return false;
            Fail(db, "catalogue write");
        };
        fill(put);
        // Reached only if fill returned normally; an exception from it also undoes the DELETE, so
        // the old catalogue stays.
        Exec(db, "COMMIT");
    } catch (...) {
        // Unwinding has finalized the insert by now. The result is ignored because SQLite may have
        // rolled back by itself, for instance on a full disk, and the first error is the one to
        // pass on.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

}  // namespace prelume::server
