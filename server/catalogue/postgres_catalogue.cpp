#include "server/catalogue/postgres_catalogue.h"

#include "server/base/postgres_uri.h"
#include "server/base/unique_pg.h"
#include "server/product/net_quantity.h"

#include <poll.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <map>
#include <unordered_set>
#include <utility>

namespace prelume::server {

namespace {

// The version of the tables below; a database holding another is refused.
// Version 2 made every load a diff: each row carries the generation of the
// load that last wrote it (prelume_load.sequence is the catalogue's), a row
// a load removed leaves its key in prelume_removed, kept for the
// generations after prelume_load.kept_after.
constexpr int kSchemaVersion = 2;
// Told, in the load's own transaction, of each load that changed a row; the
// payload is the new generation.
constexpr const char* kNotifyChannel = "prelume_catalogue";
// Held while the tables are made, so that two servers starting at once on a
// new database do not both make them.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(1347570765)";  // "PRLM"
// Held by a load until it commits: a replace deletes the rows it sees, and
// rows another load inserted meanwhile would be left beside its own.
constexpr const char* kLoadLock = "SELECT pg_advisory_xact_lock(1347570765, 1)";

// Barcodes and stores compare byte by byte ("C"), as in the catalogue file,
// whatever the database's collation: ForEach's order is the primary key's.
constexpr const char* kSchema =
    "CREATE TABLE prelume_schema ("
    " one integer PRIMARY KEY CHECK (one = 1),"
    " version integer NOT NULL,"
    " created bigint NOT NULL"  // microseconds since 1970: a catalogue made anew is another catalogue
    ");"
    "CREATE TABLE prelume_product ("
    " barcode text COLLATE \"C\" NOT NULL,"
    " store text COLLATE \"C\" NOT NULL DEFAULT '',"
    " description text NOT NULL,"
    " label1 text NOT NULL,"
    " price1_cents bigint NOT NULL CHECK (price1_cents >= 0),"
    " label2 text NOT NULL,"
    " price2_cents bigint CHECK (price2_cents >= 0),"
    " net_quantity_milli bigint CHECK (net_quantity_milli > 0),"
    " net_unit text CHECK (net_unit IN ('g', 'kg', 'ml', 'l', 'un')),"
    " promo_price_cents bigint CHECK (promo_price_cents >= 0),"
    " promo_start_minute bigint,"  // minutes since 1970-01-01 00:00 on the shop's wall clock
    " promo_end_minute bigint,"
    " CHECK ((net_quantity_milli IS NULL) = (net_unit IS NULL)),"
    " CHECK ((promo_price_cents IS NULL) = (promo_start_minute IS NULL)"
    "    AND (promo_price_cents IS NULL) = (promo_end_minute IS NULL)),"
    " CHECK (promo_end_minute > promo_start_minute),"
    " PRIMARY KEY (barcode, store)"
    ");"
    "CREATE TABLE prelume_load ("
    " one integer PRIMARY KEY CHECK (one = 1),"
    " sequence bigint NOT NULL,"  // the generation: loads committed so far that changed a row
    " kind text NOT NULL,"
    " source text NOT NULL,"
    " finished_at bigint NOT NULL,"
    " rows bigint NOT NULL,"
    " duration_ms bigint NOT NULL"
    ");";

// What version 2 adds to version 1's tables.
constexpr const char* kChangeSchema =
    "ALTER TABLE prelume_product ADD COLUMN generation bigint NOT NULL DEFAULT 0;"
    "CREATE INDEX prelume_product_generation ON prelume_product (generation);"
    "CREATE TABLE prelume_removed ("
    " barcode text COLLATE \"C\" NOT NULL,"
    " store text COLLATE \"C\" NOT NULL,"
    " generation bigint NOT NULL,"
    " PRIMARY KEY (barcode, store)"
    ");"
    "CREATE INDEX prelume_removed_generation ON prelume_removed (generation);"
    "ALTER TABLE prelume_load ADD COLUMN kept_after bigint NOT NULL DEFAULT 0";

// The columns of each table as the check below reads them back: version 1's,
// brought to the current version when opened, and the current version's.
const std::map<std::string, std::string>& VersionOneShapes() {
    static const std::map<std::string, std::string> shapes{
        {"prelume_load",
         "one integer, sequence bigint, kind text, source text, finished_at bigint, rows bigint, duration_ms bigint"},
        {"prelume_product",
         "barcode text, store text, description text, label1 text, price1_cents bigint, label2 text, price2_cents "
         "bigint, net_quantity_milli bigint, net_unit text, promo_price_cents bigint, promo_start_minute bigint, "
         "promo_end_minute bigint"},
        {"prelume_schema", "one integer, version integer, created bigint"},
    };
    return shapes;
}

const std::map<std::string, std::string>& Shapes() {
    static const std::map<std::string, std::string> shapes = [] {
        auto current = VersionOneShapes();
        current["prelume_load"] += ", kept_after bigint";
        current["prelume_product"] += ", generation bigint";
        current["prelume_removed"] = "barcode text, store text, generation bigint";
        return current;
    }();
    return shapes;
}

// Tables of ours that a catalogue may hold or not, whatever its version: the
// shop's page password (made by `prelume-server admin-password`).
const std::map<std::string, std::string>& OptionalShapes() {
    static const std::map<std::string, std::string> shapes{
        {"prelume_admin_password", "id integer, hash text"},
    };
    return shapes;
}

// Every table, view or other relation of ours in the schema the catalogue
// uses, with its columns.
constexpr const char* kShapesQuery =
    "SELECT c.relname, string_agg(a.attname || ' ' || format_type(a.atttypid, a.atttypmod), ', ' ORDER BY "
    "a.attnum) FROM pg_class c JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped "
    "WHERE c.relnamespace = current_schema()::regnamespace AND c.relname LIKE 'prelume\\_%' AND c.relkind IN "
    "('r', 'p', 'v', 'm', 'f') GROUP BY c.relname ORDER BY c.relname";

constexpr const char* kColumns =
    "barcode, store, description, label1, price1_cents, label2, price2_cents, net_quantity_milli, net_unit, "
    "promo_price_cents, promo_start_minute, promo_end_minute";

// Prepared on each connection.
constexpr const char* kFind = "find";
constexpr const char* kCount = "count";
constexpr const char* kLastLoad = "last_load";
constexpr const char* kChangeMark = "change_mark";

// An unchanged load refreshes the record of the last load no more often
// than this: /health's age stays true, and a sync every few seconds that
// finds nothing new writes nothing.
constexpr std::chrono::seconds kRecordRefresh{60};
// Rows a load replaced or removed from which it vacuums the table itself;
// fewer are left to autovacuum.
constexpr std::uint64_t kVacuumAfter = 10000;

// Rows a reader fetches at a time: bounded memory for any catalogue.
constexpr int kFetchRows = 5000;
// Bytes a load gathers before it hands them to COPY.
constexpr std::size_t kCopyChunk = 1 << 20;

// The server's own message, without its "ERROR:  " in front; libpq's when
// the failure is the connection's.
std::string ResultReason(const PGresult* result) {
    if (const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY)) return PostgresFirstLine(primary);
    return PostgresFirstLine(PQresultErrorMessage(result));
}

std::int64_t Integer(const PGresult* result, int row, int column) {
    const char* text = PQgetvalue(result, row, column);
    std::int64_t value = 0;
    std::from_chars(text, text + PQgetlength(result, row, column), value);
    return value;
}

std::string Text(const PGresult* result, int row, int column) {
    return std::string(PQgetvalue(result, row, column), static_cast<std::size_t>(PQgetlength(result, row, column)));
}

// A row in the order of kColumns.
Product ReadProduct(const PGresult* result, int row) {
    Product p;
    p.barcode = Text(result, row, 0);
    p.store = Text(result, row, 1);
    p.description = Text(result, row, 2);
    p.label1 = Text(result, row, 3);
    p.price1Cents = Integer(result, row, 4);
    p.label2 = Text(result, row, 5);
    if (!PQgetisnull(result, row, 6)) p.price2Cents = Integer(result, row, 6);
    if (!PQgetisnull(result, row, 7)) {
        // The table's check keeps the unit one of the five names.
        p.netQuantity =
            NetQuantity{Integer(result, row, 7), ParseNetUnit(Text(result, row, 8)).value_or(NetUnit::kUnit)};
    }
    if (!PQgetisnull(result, row, 9)) {
        p.promotion = Promotion{Integer(result, row, 9), Integer(result, row, 10), Integer(result, row, 11)};
    }
    return p;
}

// A field of COPY's text format: backslash escapes for the characters that
// would end the field or the row.
void AppendCopyText(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
}

void AppendCopyNumber(std::string& out, const std::optional<std::int64_t>& value) {
    if (value)
        out += std::to_string(*value);
    else
        out += "\\N";
}

void AppendCopyRow(std::string& out, const Product& p) {
    AppendCopyText(out, p.barcode);
    out += '\t';
    AppendCopyText(out, p.store);
    out += '\t';
    AppendCopyText(out, p.description);
    out += '\t';
    AppendCopyText(out, p.label1);
    out += '\t';
    out += std::to_string(p.price1Cents);
    out += '\t';
    AppendCopyText(out, p.label2);
    out += '\t';
    AppendCopyNumber(out, p.price2Cents);
    out += '\t';
    if (p.netQuantity) {
        out += std::to_string(p.netQuantity->milli);
        out += '\t';
        out += NetUnitName(p.netQuantity->unit);
    } else {
        out += "\\N\t\\N";
    }
    for (const auto value : {p.promotion ? std::optional(p.promotion->priceCents) : std::nullopt,
                             p.promotion ? std::optional(p.promotion->start) : std::nullopt,
                             p.promotion ? std::optional(p.promotion->end) : std::nullopt}) {
        out += '\t';
        AppendCopyNumber(out, value);
    }
    out += '\n';
}

}  // namespace

// One libpq connection; every failure throws CatalogueError naming the
// catalogue.
class PostgresCatalogue::Connection {
public:
    Connection(UniquePgConn connection, const std::string& shown) : connection_(std::move(connection)), shown_(shown) {}

    PGconn* Get() const { return connection_.get(); }
    bool Broken() const { return PQstatus(connection_.get()) != CONNECTION_OK; }
    bool Idle() const { return PQtransactionStatus(connection_.get()) == PQTRANS_IDLE; }

    [[noreturn]] void Fail(const std::string& what, const PGresult* result = nullptr) const {
        const std::string reason = result ? ResultReason(result) : PostgresFirstLine(PQerrorMessage(Get()));
        throw CatalogueError(what + " " + shown_ + ": " + (reason.empty() ? "no answer" : reason));
    }

    UniquePgResult Check(UniquePgResult result, ExecStatusType expected, const std::string& what) const {
        if (!result || PQresultStatus(result.get()) != expected) Fail(what, result.get());
        return result;
    }

    UniquePgResult Run(const std::string& sql, ExecStatusType expected, const std::string& what) const {
        return Check(UniquePgResult(PQexec(Get(), sql.c_str())), expected, what);
    }

    void Command(const std::string& sql, const std::string& what) const { Run(sql, PGRES_COMMAND_OK, what); }

    UniquePgResult Prepared(const char* name, const std::vector<std::string_view>& params,
                            const std::string& what) const {
        std::vector<std::string> texts(params.begin(), params.end());  // libpq reads up to a NUL
        std::vector<const char*> values;
        for (const std::string& text : texts) values.push_back(text.c_str());
        return Check(UniquePgResult(PQexecPrepared(Get(), name, static_cast<int>(values.size()), values.data(), nullptr,
                                                   nullptr, 0)),
                     PGRES_TUPLES_OK, what);
    }

    void Prepare(const char* name, const std::string& sql) const {
        Check(UniquePgResult(PQprepare(Get(), name, sql.c_str(), 0, nullptr)), PGRES_COMMAND_OK,
              "cannot read the catalogue");
    }

    // Runs `select` (product columns) through a cursor in the open
    // transaction, handing each row to `visit`, kFetchRows at a time.
    void ReadThroughCursor(const std::string& select, const std::function<void(const Product&)>& visit,
                           const std::string& what) {
        Command("DECLARE prelume_rows NO SCROLL CURSOR FOR " + select, what);
        const std::string fetch = "FETCH FORWARD " + std::to_string(kFetchRows) + " FROM prelume_rows";
        for (;;) {
            const UniquePgResult batch = Run(fetch, PGRES_TUPLES_OK, what);
            const int rows = PQntuples(batch.get());
            if (rows == 0) break;
            delivered = true;
            for (int row = 0; row < rows; ++row) visit(ReadProduct(batch.get(), row));
        }
    }

    bool delivered = false;  // the current call has handed something on: it cannot be run again

private:
    UniquePgConn connection_;
    const std::string& shown_;
};

PostgresCatalogue::PostgresCatalogue(std::string target, std::string shown, Options options)
    : target_(std::move(target)), shown_(std::move(shown)), options_(std::move(options)) {
    std::unique_ptr<Connection> first = Connect();
    MakeSchema(*first);
    PrepareStatements(*first);
    {
        std::lock_guard lock(poolMutex_);
        ++open_;
    }
    Release(std::move(first));
}

PostgresCatalogue::~PostgresCatalogue() = default;

Catalogue::ChangeWord PostgresCatalogue::AwaitChange(std::chrono::milliseconds atMost) {
    std::lock_guard lock(listenMutex_);
    if (listen_ && listen_->Broken()) listen_.reset();
    if (!listen_) {
        const auto now = std::chrono::steady_clock::now();
        if (now < nextListen_) return ChangeWord::kNoWord;
        try {
            std::unique_ptr<Connection> connection = Connect();
            nextListen_ = now + std::chrono::seconds(1);
            const UniquePgResult listening(
                PQexec(connection->Get(), (std::string("LISTEN ") + kNotifyChannel).c_str()));
            if (!listening || PQresultStatus(listening.get()) != PGRES_COMMAND_OK) {
                // A hot standby cannot LISTEN ("cannot execute LISTEN during
                // recovery"): its servers poll; it may be promoted later.
                nextListen_ = now + std::chrono::minutes(1);
                return ChangeWord::kNoWord;
            }
            listen_ = std::move(connection);
        } catch (const CatalogueError&) {
            nextListen_ = now + std::chrono::seconds(1);
            return ChangeWord::kNoWord;  // the poll finds the database away and says so
        }
        return ChangeWord::kChanged;  // loads committed while no one listened: catch up
    }
    pollfd wait{PQsocket(listen_->Get()), POLLIN, 0};
    if (::poll(&wait, 1, static_cast<int>(atMost.count())) < 0) return ChangeWord::kQuiet;  // a signal
    if (PQconsumeInput(listen_->Get()) != 1) {
        listen_.reset();
        return ChangeWord::kNoWord;
    }
    bool changed = false;
    while (PGnotify* word = PQnotifies(listen_->Get())) {
        changed = true;
        PQfreemem(word);
    }
    return changed ? ChangeWord::kChanged : ChangeWord::kQuiet;
}

std::unique_ptr<PostgresCatalogue::Connection> PostgresCatalogue::Connect() {
    // libpq takes at least 2 s; the keywords after dbname win over the same ones in the URI.
    const std::string connectTimeout = std::to_string(std::max<long long>(2, options_.connectTimeout.count()));
    const long long silence = std::max<long long>(3, options_.silenceTimeout.count());
    // Keepalives find a silent peer while a call waits for an answer, the
    // user time-out one that stopped taking what is sent.
    const std::string idle = std::to_string(silence / 3);
    const std::string interval = std::to_string(std::max<long long>(1, silence / 6));
    const std::string userTimeout = std::to_string(silence * 1000);
    std::vector<const char*> keys{"dbname",          "connect_timeout", "client_encoding",     "application_name",
                                  "keepalives",      "keepalives_idle", "keepalives_interval", "keepalives_count",
                                  "tcp_user_timeout"};
    std::vector<const char*> values{target_.c_str(), connectTimeout.c_str(), "UTF8", "prelume-server",   "1",
                                    idle.c_str(),    interval.c_str(),       "3",    userTimeout.c_str()};
    if (!options_.password.empty()) {
        keys.push_back("password");
        values.push_back(options_.password.c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    UniquePgConn raw(PQconnectdbParams(keys.data(), values.data(), 1));
    if (!raw) throw CatalogueError("cannot connect to the catalogue " + shown_ + ": out of memory");
    if (PQstatus(raw.get()) != CONNECTION_OK) {
        throw CatalogueError("cannot connect to the catalogue " + shown_ + ": " +
                             PostgresFirstLine(PQerrorMessage(raw.get())));
    }
    // The server's notices (a vacuum skipped for want of the right) are not
    // the command's to print; failures come back as results.
    PQsetNoticeProcessor(
        raw.get(), [](void*, const char*) {}, nullptr);
    return std::make_unique<Connection>(std::move(raw), shown_);
}

void PostgresCatalogue::MakeSchema(Connection& c) {
    const auto shapes = [&] {
        const UniquePgResult result = c.Run(kShapesQuery, PGRES_TUPLES_OK, "cannot read the catalogue");
        std::map<std::string, std::string> found;
        for (int row = 0; row < PQntuples(result.get()); ++row) {
            std::string table = Text(result.get(), row, 0);
            std::string columns = Text(result.get(), row, 1);
            const auto optional = OptionalShapes().find(table);
            if (optional != OptionalShapes().end() && optional->second == columns) continue;
            found[std::move(table)] = std::move(columns);
        }
        return found;
    };
    std::map<std::string, std::string> found = shapes();
    if (found.empty()) {
        // A new catalogue: made under a lock, after looking again, in one
        // transaction. A read-only replica never gets here: its tables come
        // from the primary.
        c.Command("BEGIN", "cannot make the catalogue's tables in");
        try {
            c.Run(kSchemaLock, PGRES_TUPLES_OK, "cannot make the catalogue's tables in");
            found = shapes();
            if (found.empty()) {
                c.Command(std::string(kSchema) + kChangeSchema, "cannot make the catalogue's tables in");
                c.Command("INSERT INTO prelume_schema VALUES (1, " + std::to_string(kSchemaVersion) +
                              ", (extract(epoch FROM clock_timestamp()) * 1000000)::bigint)",
                          "cannot make the catalogue's tables in");
                found = Shapes();
            }
            c.Command("COMMIT", "cannot make the catalogue's tables in");
        } catch (...) {
            PQclear(PQexec(c.Get(), "ROLLBACK"));
            throw;
        }
    }
    if (found == VersionOneShapes()) {
        // Version 1: brought to the current version under the same lock, in
        // one transaction, its rows kept (all of generation 0).
        c.Command("BEGIN", "cannot bring the catalogue to version 2 in");
        try {
            c.Run(kSchemaLock, PGRES_TUPLES_OK, "cannot bring the catalogue to version 2 in");
            const UniquePgResult version = c.Run("SELECT version FROM prelume_schema", PGRES_TUPLES_OK,
                                                 "cannot bring the catalogue to version 2 in");
            if (shapes() == VersionOneShapes() && PQntuples(version.get()) == 1 && Integer(version.get(), 0, 0) == 1) {
                c.Command(std::string(kChangeSchema) +
                              "; UPDATE prelume_schema SET version = " + std::to_string(kSchemaVersion),
                          "cannot bring the catalogue to version 2 in");
            }
            c.Command("COMMIT", "cannot bring the catalogue to version 2 in");
        } catch (...) {
            PQclear(PQexec(c.Get(), "ROLLBACK"));
            throw;
        }
        found = shapes();
    }
    for (const auto& [table, columns] : found) {
        const auto expected = Shapes().find(table);
        if (expected == Shapes().end() || expected->second != columns) {
            throw CatalogueError(shown_ + " holds a table " + table +
                                 " that is not the one this prelume-server makes (" + columns +
                                 "); it is left as it is");
        }
    }
    for (const auto& [table, columns] : Shapes()) {
        if (!found.contains(table)) {
            throw CatalogueError(shown_ + " holds some of the catalogue's tables but not " + table +
                                 "; they are left as they are");
        }
    }
    const UniquePgResult version = c.Run("SELECT version FROM prelume_schema", PGRES_TUPLES_OK, "cannot read");
    if (PQntuples(version.get()) != 1) throw CatalogueError(shown_ + " holds no catalogue version (prelume_schema)");
    if (const std::int64_t v = Integer(version.get(), 0, 0); v != kSchemaVersion) {
        throw CatalogueError(shown_ + " holds a catalogue of version " + std::to_string(v) +
                             ", which this prelume-server does not know (it knows version " +
                             std::to_string(kSchemaVersion) + ")");
    }
}

std::unique_ptr<PostgresCatalogue::Connection> PostgresCatalogue::Acquire(bool& reused) {
    {
        std::unique_lock lock(poolMutex_);
        poolFreed_.wait(lock, [&] { return !idle_.empty() || open_ < options_.connections; });
        if (!idle_.empty()) {
            auto connection = std::move(idle_.back());
            idle_.pop_back();
            reused = true;
            connection->delivered = false;
            return connection;
        }
        ++open_;
    }
    reused = false;
    try {
        std::unique_ptr<Connection> connection = Connect();
        PrepareStatements(*connection);
        return connection;
    } catch (...) {
        Release(nullptr);
        throw;
    }
}

void PostgresCatalogue::PrepareStatements(Connection& connection) {
    connection.Prepare(kFind, std::string("SELECT ") + kColumns +
                                  " FROM prelume_product WHERE barcode = $1 AND store IN ($2, '') ORDER BY "
                                  "store = '' LIMIT 1");
    connection.Prepare(kCount, "SELECT count(*) FROM prelume_product");
    connection.Prepare(kLastLoad, "SELECT kind, source, finished_at, rows, duration_ms FROM prelume_load");
    connection.Prepare(kChangeMark,
                       "SELECT s.created, coalesce((SELECT sequence FROM prelume_load), 0) FROM prelume_schema s");
}

void PostgresCatalogue::Release(std::unique_ptr<Connection> connection) {
    {
        std::lock_guard lock(poolMutex_);
        if (connection && !connection->Broken() && connection->Idle()) {
            idle_.push_back(std::move(connection));
        } else {
            --open_;
            // A connection that broke most likely broke with its server:
            // the idle ones are dropped too, and made anew when needed.
            if (connection && connection->Broken()) {
                open_ -= idle_.size();
                idle_.clear();
            }
        }
    }
    poolFreed_.notify_all();
}

void PostgresCatalogue::WithConnection(const std::function<void(Connection& connection)>& call) {
    for (int attempt = 1;; ++attempt) {
        bool reused = false;
        std::unique_ptr<Connection> connection = Acquire(reused);
        try {
            call(*connection);
        } catch (...) {
            const bool again = reused && attempt == 1 && connection->Broken() && !connection->delivered;
            if (!connection->Broken() && !connection->Idle()) PQclear(PQexec(connection->Get(), "ROLLBACK"));
            Release(std::move(connection));
            if (again) continue;
            throw;
        }
        Release(std::move(connection));
        return;
    }
}

std::optional<Product> PostgresCatalogue::Find(std::string_view barcode, std::string_view store) {
    if (barcode.find('\0') != std::string_view::npos || store.find('\0') != std::string_view::npos) return std::nullopt;
    std::optional<Product> found;
    WithConnection([&](Connection& c) {
        const UniquePgResult result = c.Prepared(kFind, {barcode, store}, "cannot look up a product in");
        if (PQntuples(result.get()) == 1) found = ReadProduct(result.get(), 0);
    });
    return found;
}

void PostgresCatalogue::ForEach(const std::function<void(const Product&)>& visit) {
    WithConnection([&](Connection& c) {
        const std::string what = "cannot read the catalogue";
        // One snapshot for every row, read in batches through a cursor.
        c.Command("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", what);
        c.ReadThroughCursor(std::string("SELECT ") + kColumns + " FROM prelume_product ORDER BY barcode, store", visit,
                            what);
        c.Command("COMMIT", what);
    });
}

namespace {

// Where the catalogue stands, in the transaction of `c`; its kept_after too,
// and whether this role may read the removals (a role granted the tables of
// version 1 only reads the catalogue whole, as before).
constexpr const char* kVersionQuery =
    "SELECT s.created, coalesce((SELECT sequence FROM prelume_load), 0), coalesce((SELECT kept_after FROM "
    "prelume_load), 0), has_table_privilege('prelume_removed', 'SELECT') FROM prelume_schema s";

}  // namespace

CatalogueVersion PostgresCatalogue::ForEachOfStore(std::string_view store,
                                                   const std::function<void(const Product&)>& visit) {
    CatalogueVersion version;
    WithConnection([&](Connection& c) {
        const std::string what = "cannot read the catalogue";
        // One snapshot for the version and every row, read in batches through a cursor.
        c.Command("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", what);
        const UniquePgResult state = c.Run(kVersionQuery, PGRES_TUPLES_OK, what);
        if (PQntuples(state.get()) != 1) c.Fail("no catalogue version (prelume_schema) in");
        version = {static_cast<std::uint64_t>(Integer(state.get(), 0, 0)),
                   static_cast<std::uint64_t>(Integer(state.get(), 0, 1))};
        const std::string storeText(store);
        char* literal = PQescapeLiteral(c.Get(), storeText.c_str(), storeText.size());
        if (!literal) c.Fail(what);
        const std::string quoted = literal;
        PQfreemem(literal);
        c.ReadThroughCursor(std::string("SELECT ") + kColumns + " FROM prelume_product WHERE store IN ('', " + quoted +
                                ") ORDER BY barcode, store",
                            visit, what);
        c.Command("COMMIT", what);
    });
    return version;
}

std::optional<StoreChanges> PostgresCatalogue::ChangesSince(const CatalogueVersion& since, std::string_view store) {
    if (store.find('\0') != std::string_view::npos) return std::nullopt;
    std::optional<StoreChanges> changes;
    WithConnection([&](Connection& c) {
        changes.reset();
        const std::string what = "cannot read the catalogue";
        c.Command("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", what);
        const UniquePgResult state = c.Run(kVersionQuery, PGRES_TUPLES_OK, what);
        if (PQntuples(state.get()) != 1) c.Fail("no catalogue version (prelume_schema) in");
        const CatalogueVersion now{static_cast<std::uint64_t>(Integer(state.get(), 0, 0)),
                                   static_cast<std::uint64_t>(Integer(state.get(), 0, 1))};
        const std::int64_t keptAfter = Integer(state.get(), 0, 2);
        const bool mayReadRemovals = Text(state.get(), 0, 3) == "t";
        if (!mayReadRemovals || now.made != since.made || since.generation > now.generation ||
            static_cast<std::int64_t>(since.generation) < keptAfter) {
            c.Command("COMMIT", what);
            return;
        }
        changes = StoreChanges{now, {}};
        if (since.generation != now.generation) {
            // Each barcode with a row or a removal of the chain or the store
            // since then, with the row the store answers with now: its own
            // (which sorts after the chain's '') where it has one.
            const std::string generation = std::to_string(since.generation);
            const std::string storeText(store);
            const char* values[] = {generation.c_str(), storeText.c_str()};
            const UniquePgResult rows = c.Check(
                UniquePgResult(PQexecParams(
                    c.Get(),
                    (std::string("WITH changed(code) AS (SELECT barcode FROM prelume_product WHERE generation > "
                                 "$1::bigint AND store IN ('', $2) UNION SELECT barcode FROM prelume_removed WHERE "
                                 "generation > $1::bigint AND store IN ('', $2)) SELECT ") +
                     kColumns +
                     ", code FROM changed LEFT JOIN prelume_product ON barcode = code AND store = (SELECT max(store) "
                     "FROM prelume_product WHERE barcode = code AND store IN ('', $2)) ORDER BY code")
                        .c_str(),
                    2, nullptr, values, nullptr, nullptr, 0)),
                PGRES_TUPLES_OK, what);
            for (int row = 0; row < PQntuples(rows.get()); ++row) {
                if (PQgetisnull(rows.get(), row, 0)) {
                    changes->answers.emplace_back(Text(rows.get(), row, 12), std::nullopt);
                } else {
                    Product p = ReadProduct(rows.get(), row);
                    std::string code = p.barcode;
                    changes->answers.emplace_back(std::move(code), std::move(p));
                }
            }
        }
        c.Command("COMMIT", what);
    });
    return changes;
}

std::size_t PostgresCatalogue::Count() {
    std::size_t count = 0;
    WithConnection([&](Connection& c) {
        const UniquePgResult result = c.Prepared(kCount, {}, "cannot read the catalogue");
        count = static_cast<std::size_t>(Integer(result.get(), 0, 0));
    });
    return count;
}

std::optional<LoadRecord> PostgresCatalogue::LastLoad() {
    std::optional<LoadRecord> record;
    WithConnection([&](Connection& c) {
        const UniquePgResult result = c.Prepared(kLastLoad, {}, "cannot read the catalogue");
        if (PQntuples(result.get()) != 1) return;
        record = LoadRecord{Text(result.get(), 0, 0), Text(result.get(), 0, 1), Integer(result.get(), 0, 2),
                            static_cast<std::uint64_t>(Integer(result.get(), 0, 3)), Integer(result.get(), 0, 4)};
    });
    return record;
}

std::uint64_t PostgresCatalogue::ChangeMark() {
    std::uint64_t mark = 0;
    WithConnection([&](Connection& c) {
        const UniquePgResult result = c.Prepared(kChangeMark, {}, "cannot read the catalogue");
        if (PQntuples(result.get()) != 1) c.Fail("no catalogue version (prelume_schema) in");
        mark = static_cast<std::uint64_t>(Integer(result.get(), 0, 0)) * 0x9E3779B97F4A7C15ULL +
               static_cast<std::uint64_t>(Integer(result.get(), 0, 1));
    });
    return mark;
}

LoadResult PostgresCatalogue::Load(LoadMode mode, const LoadRecord& record,
                                   const std::function<void(const Put& put)>& fill) {
    return Write(mode, nullptr, record, fill);
}

LoadResult PostgresCatalogue::LoadBarcodes(const std::vector<std::string>& barcodes, const LoadRecord& record,
                                           const std::function<void(const Put& put)>& fill) {
    return Write(LoadMode::kReplace, &barcodes, record, fill);
}

LoadResult PostgresCatalogue::Write(LoadMode mode, const std::vector<std::string>* barcodes, const LoadRecord& record,
                                    const std::function<void(const Put& put)>& fill) {
    const auto started = std::chrono::steady_clock::now();
    LoadResult result;
    WithConnection([&](Connection& c) {
        result = {};
        const std::string what = "cannot write the catalogue";
        c.Command("BEGIN", what);
        c.Run(kLoadLock, PGRES_TUPLES_OK, what);
        // The load goes into a table of its own first; only the rows that
        // differ from the catalogue's are then written there.
        c.Command("CREATE TEMPORARY TABLE prelume_incoming (LIKE prelume_product INCLUDING DEFAULTS) ON COMMIT DROP",
                  what);
        c.Run(std::string("COPY prelume_incoming (") + kColumns + ") FROM STDIN", PGRES_COPY_IN, what);
        c.delivered = true;  // fill runs once

        std::unordered_set<std::string> keys;
        std::string chunk;
        std::uint64_t written = 0;
        const auto send = [&] {
            if (PQputCopyData(c.Get(), chunk.data(), static_cast<int>(chunk.size())) != 1) c.Fail(what);
            chunk.clear();
        };
        const Put put = [&](const Product& p) {
            // The length first: no barcode and store run into another pair.
            if (!keys.insert(std::to_string(p.barcode.size()) + ':' + p.barcode + p.store).second) return false;
            AppendCopyRow(chunk, p);
            ++written;
            if (chunk.size() >= kCopyChunk) send();
            return true;
        };
        try {
            fill(put);
        } catch (...) {
            // Ends the COPY with an error, so that the transaction is rolled back.
            PQputCopyEnd(c.Get(), "the load was abandoned");
            while (UniquePgResult(PQgetResult(c.Get()))) {
            }
            throw;
        }
        keys = {};
        if (!chunk.empty()) send();
        if (PQputCopyEnd(c.Get(), nullptr) != 1) c.Fail(what);
        UniquePgResult copied(PQgetResult(c.Get()));
        const bool ok = copied && PQresultStatus(copied.get()) == PGRES_COMMAND_OK;
        const std::string reason = ok       ? ""
                                   : copied ? ResultReason(copied.get())
                                            : PostgresFirstLine(PQerrorMessage(c.Get()));
        while (UniquePgResult(PQgetResult(c.Get()))) {
        }
        if (!ok) throw CatalogueError(what + " " + shown_ + ": " + (reason.empty() ? "no answer" : reason));
        c.Command("ANALYZE prelume_incoming", what);  // a temporary table has no statistics otherwise

        const UniquePgResult state = c.Run(
            "SELECT coalesce((SELECT sequence FROM prelume_load), 0), coalesce((SELECT kept_after FROM "
            "prelume_load), 0), coalesce((SELECT finished_at FROM prelume_load), 0)",
            PGRES_TUPLES_OK, what);
        const std::int64_t before = Integer(state.get(), 0, 0);
        const std::int64_t keptAfter = Integer(state.get(), 0, 1);
        const std::int64_t recordedAt = Integer(state.get(), 0, 2);
        const std::string generation = std::to_string(before + 1);

        std::string set;
        std::string stored;
        std::string incoming;
        for (const char* column :
             {"description", "label1", "price1_cents", "label2", "price2_cents", "net_quantity_milli", "net_unit",
              "promo_price_cents", "promo_start_minute", "promo_end_minute"}) {
            set += std::string(set.empty() ? "" : ", ") + column + " = EXCLUDED." + column;
            stored += std::string(stored.empty() ? "" : ", ") + "p." + column;
            incoming += std::string(incoming.empty() ? "" : ", ") + "i." + column;
        }
        std::string incomingColumns;
        for (std::string_view rest = kColumns; !rest.empty();) {
            const std::size_t comma = rest.find(", ");
            incomingColumns +=
                std::string(incomingColumns.empty() ? "" : ", ") + "i." + std::string(rest.substr(0, comma));
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 2);
        }
        // The rows that are new or differ; xmax is 0 on a row this statement inserted.
        const UniquePgResult upserted = c.Run(
            std::string("WITH changed AS (INSERT INTO prelume_product (") + kColumns + ", generation) SELECT " +
                incomingColumns + ", " + generation +
                " FROM prelume_incoming i LEFT JOIN prelume_product p ON p.barcode = i.barcode AND p.store = i.store "
                "WHERE p.barcode IS NULL OR (" +
                stored + ") IS DISTINCT FROM (" + incoming + ") ON CONFLICT (barcode, store) DO UPDATE SET " + set +
                ", generation = EXCLUDED.generation RETURNING xmax = 0 AS inserted) SELECT count(*) FILTER (WHERE "
                "inserted), count(*) FILTER (WHERE NOT inserted) FROM changed",
            PGRES_TUPLES_OK, what);
        result.inserted = static_cast<std::uint64_t>(Integer(upserted.get(), 0, 0));
        result.updated = static_cast<std::uint64_t>(Integer(upserted.get(), 0, 1));
        if (result.inserted != 0) {
            // A key written again takes back its removal.
            c.Command(
                "DELETE FROM prelume_removed r USING prelume_incoming i WHERE r.barcode = i.barcode AND "
                "r.store = i.store",
                what);
        }
        if (mode == LoadMode::kReplace) {
            // A keyed replace drops only rows of its barcodes: those asked
            // for (an array, $1) and those loaded.
            std::string keyed;
            std::string array = "{";
            if (barcodes) {
                keyed = " AND (p.barcode = ANY ($1::text[]) OR p.barcode IN (SELECT barcode FROM prelume_incoming))";
                for (const std::string& barcode : *barcodes) {
                    array += array.size() > 1 ? ",\"" : "\"";
                    for (const char ch : barcode) {
                        if (ch == '"' || ch == '\\') array += '\\';
                        array += ch;
                    }
                    array += '"';
                }
            }
            array += "}";
            const char* arrayValue = array.c_str();
            // Not TRUNCATE: readers go on reading the rows deleted here until the load commits.
            const UniquePgResult gone = c.Check(
                UniquePgResult(PQexecParams(
                    c.Get(),
                    ("WITH gone AS (DELETE FROM prelume_product p WHERE NOT EXISTS (SELECT 1 FROM prelume_incoming i "
                     "WHERE i.barcode = p.barcode AND i.store = p.store)" +
                     keyed + " RETURNING p.barcode, p.store) INSERT INTO prelume_removed SELECT barcode, store, " +
                     generation +
                     " FROM gone ON CONFLICT (barcode, store) DO UPDATE SET generation = "
                     "EXCLUDED.generation")
                        .c_str(),
                    barcodes ? 1 : 0, nullptr, &arrayValue, nullptr, nullptr, 0)),
                PGRES_COMMAND_OK, what);
            result.removed = std::strtoull(PQcmdTuples(gone.get()), nullptr, 10);
        }
        result.generation = static_cast<std::uint64_t>(result.Changed() ? before + 1 : before);

        const auto finished = std::chrono::system_clock::now();
        const std::int64_t finishedSeconds =
            std::chrono::duration_cast<std::chrono::seconds>(finished.time_since_epoch()).count();
        std::string trimTo = std::to_string(keptAfter);
        if (result.Changed()) {
            // Removals older than the generations kept go: a server that
            // holds one of those reads the catalogue whole instead.
            const std::int64_t trim =
                std::max<std::int64_t>(keptAfter, before + 1 - static_cast<std::int64_t>(options_.keptGenerations));
            trimTo = std::to_string(trim);
            if (trim > keptAfter) c.Command("DELETE FROM prelume_removed WHERE generation <= " + trimTo, what);
            c.Run(std::string("SELECT pg_notify('") + kNotifyChannel + "', '" + generation + "')", PGRES_TUPLES_OK,
                  what);
        }
        if (result.Changed() || recordedAt <= finishedSeconds - kRecordRefresh.count()) {
            const std::string rows = std::to_string(written);
            const std::string duration = std::to_string(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                    .count());
            const std::string finishedAt = std::to_string(finishedSeconds);
            const std::string sequence = std::to_string(result.generation);
            const std::vector<std::string> params{record.kind, record.origin, finishedAt, rows,
                                                  duration,    sequence,      trimTo};
            std::vector<const char*> values;
            for (const std::string& param : params) values.push_back(param.c_str());
            c.Check(UniquePgResult(PQexecParams(
                        c.Get(),
                        "INSERT INTO prelume_load VALUES (1, $6, $1, $2, $3, $4, $5, $7) ON CONFLICT (one) DO UPDATE "
                        "SET sequence = $6, kind = $1, source = $2, finished_at = $3, rows = $4, duration_ms = $5, "
                        "kept_after = $7",
                        static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0)),
                    PGRES_COMMAND_OK, what);
        }
        c.Command("COMMIT", what);
        if (result.inserted + result.updated + result.removed >= std::max<std::uint64_t>(kVacuumAfter, written / 8)) {
            // The rows a big load replaced, once no reader holds them, are
            // room for the next load: without this, loads quicker than
            // autovacuum grow the table and slow every read of it (a
            // server's start measured 2x slower after four replaces of a
            // million products). A big load of new rows needs the planner's
            // statistics at once: until autovacuum analyses the table (up to
            // a minute, never where it is off), each server's read of a
            // generation's changes scans the whole table (130 to 185 ms for
            // one changed row of 100,000, against 1 ms). Housekeeping only:
            // a role that may not vacuum gets a warning, not a failure.
            PQclear(PQexec(c.Get(), "VACUUM (ANALYZE) prelume_product"));
        }
    });
    return result;
}

}  // namespace prelume::server
