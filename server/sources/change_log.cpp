/*
 * Keeps a table of changed barcodes inside the source database, filled by row triggers on the
 * watched tables. ReadWatches turns the flag's text into checked names; SetUpChangeLog verifies
 * them against the catalog, makes the log if it is missing and replaces the earlier triggers;
 * RemoveChangeLog drops the lot. Both find what exists through ListObjects, by name prefix, so no
 * other record of a set-up is needed. Watched names reach the SQL through the session's Identifier
 * or Literal. Set-up and removal refuse an ODBC source before they send any SQL.
 */
#include "server/sources/change_log.h"

#include "server/base/error.h"

#include <algorithm>
#include <set>

namespace prelume::server {

namespace {

// An object of an earlier set-up, as the database's catalog lists it.
struct LogObject {
    std::string type;  // "table", "sequence", "function", "trigger"
    std::string name;  // as the catalog names it (a PostgreSQL function with its arguments)
    std::string on;    // a trigger's table

    // The order that the sort in ListObjects, the binary search and the set in SetUpChangeLog
    // share. `on` takes part because PostgreSQL may have triggers of one name on two tables.
    bool operator<(const LogObject& other) const {
        return std::tie(type, name, on) < std::tie(other.type, other.name, other.on);
    }
};

// Bytes from 0x80 up pass, so a UTF-8 name with accented letters is accepted. The parameter is
// unsigned because a plain char may be negative there and would fail that comparison.
bool IsNameByte(unsigned char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' || ch == '$' ||
           ch >= 0x80;
}

bool IsName(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char ch) { return IsNameByte(ch); });
}

// Folds ASCII letters and leaves other bytes alone, so the result does not depend on the locale
// and UTF-8 sequences stay whole.
std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& ch : lower) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return lower;
}

// The parts are quoted one by one: {"public", "price"} becomes two identifiers with a dot between
// them. Quoting the joined text would name a single table with a dot in its name.
std::string QuotedTable(SourceSession& session, const std::vector<std::string>& parts) {
    std::string quoted;
    for (const std::string& part : parts) quoted += (quoted.empty() ? "" : ".") + session.Identifier(part);
    return quoted;
}

// The part of an object's name taken from a watched table: its parts joined by _.
std::string NamePart(const ChangeWatch& watch) {
    // {"public", "price"} gives "public_price", and so does the single part {"public_price"}.
    // ReadWatches refuses such a pair, since their triggers would have the same names.
    std::string name;
    for (const std::string& part : watch.table) name += (name.empty() ? "" : "_") + part;
    return name;
}

// The queries return type, name and table in that order, with '' as the table for anything but a
// trigger. The result is sorted, which SetUpChangeLog relies on for its binary search.
std::vector<LogObject> ListObjects(SourceSession& session, SourceKind kind) {
    std::string sql;
    switch (kind) {
        case SourceKind::kPostgres:
            // Tables, sequences and functions are sought in the current schema, where set-up makes
            // them, but triggers in every schema, since a watched table may lie in another one.
            // The casts to regprocedure and regclass give text already quoted and, where needed,
            // qualified by schema, which Drop uses unchanged.
            sql =
                "SELECT CASE c.relkind WHEN 'S' THEN 'sequence' ELSE 'table' END, c.relname::text, '' FROM pg_class c "
                "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = current_schema() AND c.relkind IN "
                "('r', 'p', 'S') AND c.relname LIKE 'prelume\\_change%' "
                "UNION ALL SELECT 'function', p.oid::regprocedure::text, '' FROM pg_proc p JOIN pg_namespace n ON "
                "n.oid = p.pronamespace WHERE n.nspname = current_schema() AND p.proname LIKE 'prelume\\_change%' "
                "UNION ALL SELECT 'trigger', t.tgname::text, t.tgrelid::regclass::text FROM pg_trigger t WHERE NOT "
                "t.tgisinternal AND t.tgname LIKE 'prelume\\_change%'";
            break;
        case SourceKind::kMariaDb:
            sql =
                "SELECT 'table', TABLE_NAME, '' FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
                "TABLE_NAME LIKE 'prelume\\_change%' UNION ALL SELECT 'trigger', TRIGGER_NAME, EVENT_OBJECT_TABLE FROM "
                "information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = DATABASE() AND TRIGGER_NAME LIKE "
                "'prelume\\_change%'";
            break;
        case SourceKind::kSqlite:
            // The backslash makes the underscore a literal character instead of LIKE's
            // one-character wildcard. SQLite has no default escape character, hence the ESCAPE
            // clause that the other two queries do without.
            sql =
                "SELECT type, name, CASE type WHEN 'trigger' THEN tbl_name ELSE '' END FROM sqlite_master WHERE type "
                "IN ('table', 'trigger') AND name LIKE "
                "'prelume\\_change%' ESCAPE '\\'";
            break;
        case SourceKind::kOdbc: throw UsageError("an ODBC source has no change log");
    }
    std::vector<LogObject> objects;
    for (const auto& row : session.Query(sql).rows) {
        objects.push_back({row[0].value_or(""), row[1].value_or(""), row[2].value_or("")});
    }
    std::sort(objects.begin(), objects.end());
    return objects;
}

// Gives for example "trigger prelume_change_item_insert on item"; an object without a table ends
// after its name.
std::string Described(const LogObject& object) {
    return object.type + " " + object.name + (object.on.empty() ? "" : " on " + object.on);
}

// IF EXISTS matters in each branch: the object comes from a list read earlier, and dropping a
// function with CASCADE may already have taken its triggers along.
void Drop(SourceSession& session, SourceKind kind, const LogObject& object) {
    if (object.type == "trigger") {
        // PostgreSQL names a trigger per table; the others per schema.
        session.Execute("DROP TRIGGER IF EXISTS " + session.Identifier(object.name) +
                        (kind == SourceKind::kPostgres ? " ON " + object.on : ""));
    } else if (object.type == "function") {
        session.Execute("DROP FUNCTION IF EXISTS " + object.name + " CASCADE");  // regprocedure's own quoting
    } else if (object.type == "sequence") {
        session.Execute("DROP SEQUENCE IF EXISTS " + session.Identifier(object.name));
    } else {
        session.Execute("DROP TABLE IF EXISTS " + session.Identifier(object.name));
    }
}

// A watch whose table or column the database does not have is named.
void CheckWatch(SourceSession& session, SourceKind kind, const ChangeWatch& watch) {
    // The last part is the whole name for MariaDB and SQLite, because ReadWatches accepts a schema
    // for PostgreSQL alone.
    const std::string table = session.Literal(watch.table.back());
    const std::string column = session.Literal(watch.column);
    std::string tableSql;
    std::string columnSql;
    switch (kind) {
        case SourceKind::kPostgres: {
            // to_regclass parses its text as SQL would, so the name is quoted as an identifier
            // first and then as a string; without the inner quotes "Item" would be folded to item.
            // It gives NULL for an absent table where a cast to regclass would raise an error.
            const std::string regclass = "to_regclass(" + session.Literal(QuotedTable(session, watch.table)) + ")";
            tableSql = "SELECT 1 WHERE " + regclass + " IS NOT NULL";
            // System columns have negative numbers, and a dropped column keeps its row in
            // pg_attribute; neither may pass as a watched column.
            columnSql = "SELECT 1 FROM pg_attribute WHERE attrelid = " + regclass + " AND attname = " + column +
                        " AND attnum > 0 AND NOT attisdropped";
            break;
        }
        case SourceKind::kMariaDb:
            // BASE TABLE leaves out views, which cannot carry these triggers.
            tableSql =
                "SELECT 1 FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = " + table +
                " AND TABLE_TYPE = 'BASE TABLE'";
            columnSql =
                "SELECT 1 FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = " + table +
                " AND COLUMN_NAME = " + column;
            break;
        case SourceKind::kSqlite:
            // SQLite compares table and column names without regard to ASCII case, so the lookup
            // has to as well: a watch on item.code finds Item.Code.
            tableSql = "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = " + table + " COLLATE NOCASE";
            columnSql = "SELECT 1 FROM pragma_table_info(" + table + ") WHERE name = " + column + " COLLATE NOCASE";
            break;
        // Not reached from SetUpChangeLog, which turns ODBC away first.
        case SourceKind::kOdbc: break;
    }
    const std::string name = QuotedTable(session, watch.table);
    // The table is asked for before the column, so that a missing table is not reported as a
    // missing column.
    if (session.Query(tableSql).rows.empty()) {
        throw UsageError("--watch " + watch.given + ": the source has no table " + name);
    }
    if (session.Query(columnSql).rows.empty()) {
        throw UsageError("--watch " + watch.given + ": table " + name + " has no column " +
                         session.Identifier(watch.column));
    }
}

// The statements that make the log table, its barcode typed as the query's.
std::vector<std::string> CreateLog(SourceSession& session, SourceKind kind, const std::string& query) {
    const std::string barcode = "prelume_q." + session.Identifier(QueryBarcodeColumn(session, query));
    // The condition is false for every row, so the database works out the column's name and type
    // but returns or copies no data.
    const std::string source = " FROM (" + query + ") AS prelume_q WHERE 1 = 0";
    switch (kind) {
        case SourceKind::kPostgres:
            // CREATE TABLE AS copies the type but no constraints, so the key is added afterwards.
            // A NOT NULL column without a default can be added because the table is still empty.
            // The primary key is what the triggers' ON CONFLICT (barcode) needs.
            return {"CREATE TABLE prelume_change AS SELECT " + barcode + " AS barcode" + source,
                    "ALTER TABLE prelume_change ADD COLUMN version bigint NOT NULL, ADD PRIMARY KEY (barcode)",
                    "CREATE SEQUENCE IF NOT EXISTS prelume_change_version"};
        case SourceKind::kMariaDb:
            // MariaDB matches the selected columns to the declared ones by name: version keeps its
            // declared type, and barcode, which is not declared, takes the query's. The key may
            // still refer to it.
            return {
                "CREATE TABLE prelume_change (version BIGINT UNSIGNED NOT NULL, PRIMARY KEY (barcode)) SELECT 0 AS "
                "version, " +
                barcode + " AS barcode" + source};
        case SourceKind::kSqlite: {
            // SQLite's own CREATE TABLE AS would make neither a key nor the exact declared type,
            // so the type is read from an empty result and written into the statement.
            const SourceTable probe = session.Query("SELECT " + barcode + source);
            std::string type = probe.columnTypes.empty() ? "" : probe.columnTypes[0];
            // A declared type goes into the DDL only when it is one.
            if (!std::all_of(type.begin(), type.end(), [](char ch) {
                    return IsNameByte(static_cast<unsigned char>(ch)) || ch == ' ' || ch == '(' || ch == ')' ||
                           ch == ',';
                })) {
                // VARCHAR(13) passes the test above; a type with a quote or a semicolon is
                // dropped. SQLite accepts a column without a type.
                type.clear();
            }
            return {"CREATE TABLE prelume_change (barcode " + type +
                    " PRIMARY KEY NOT NULL, version INTEGER NOT NULL) WITHOUT ROWID"};
        }
        case SourceKind::kOdbc: break;
    }
    return {};
}

// The statements that make the triggers (and PostgreSQL's function) of one watch.
std::vector<std::string> CreateTriggers(SourceSession& session, SourceKind kind, const std::string& schema,
                                        const ChangeWatch& watch) {
    const std::string table = QuotedTable(session, watch.table);
    const std::string column = session.Identifier(watch.column);
    // A watch on public.price.barcode gives "prelume_change_public_price", the stem of its
    // function and trigger names. The prefix must stay in step with the patterns in ListObjects,
    // or a later set-up or removal would not find them.
    const std::string name = "prelume_change_" + NamePart(watch);
    std::vector<std::string> made;
    switch (kind) {
        case SourceKind::kPostgres: {
            // The log by its schema: the shop's programs may have another search_path.
            const std::string log = session.Identifier(schema) + ".prelume_change";
            // nextval takes the sequence as text and parses it like an identifier, so the schema
            // is quoted inside the string literal too.
            const std::string sequence = session.Literal(session.Identifier(schema) + ".prelume_change_version");
            // A barcode changed three times keeps one row, holding the version of the last change.
            const auto upsert = [&](const std::string& row) {
                return "INSERT INTO " + log + " (barcode, version) VALUES (" + row + "." + column + ", nextval(" +
                       sequence + ")) ON CONFLICT (barcode) DO UPDATE SET version = EXCLUDED.version;";
            };
            const std::string function = session.Identifier(schema) + "." + session.Identifier(name);
            // An update from '123' to '456' logs both barcodes, since both products are affected;
            // one that changes another column and leaves '123' logs it once. NULL barcodes are
            // skipped. IS DISTINCT FROM treats NULL as a comparable value, so going from NULL to
            // '456' logs '456'. The result of an AFTER row trigger is ignored, hence RETURN NULL.
            made.push_back("CREATE OR REPLACE FUNCTION " + function +
                           "() RETURNS trigger LANGUAGE plpgsql AS $prelume$ BEGIN IF TG_OP <> 'INSERT' AND OLD." +
                           column + " IS NOT NULL THEN " + upsert("OLD") + " END IF; IF TG_OP <> 'DELETE' AND NEW." +
                           column + " IS NOT NULL AND (TG_OP = 'INSERT' OR NEW." + column + " IS DISTINCT FROM OLD." +
                           column + ") THEN " + upsert("NEW") + " END IF; RETURN NULL; END $prelume$");
            // Named by their table, as in the other kinds, though PostgreSQL's are the table's own.
            made.push_back("CREATE TRIGGER " + session.Identifier(name + "_write") + " AFTER INSERT OR DELETE ON " +
                           table + " FOR EACH ROW EXECUTE FUNCTION " + function + "()");
            // Updates have a trigger of their own because the WHEN condition reads OLD and NEW,
            // and an insert has no OLD, nor a delete a NEW. An update that leaves the row as it
            // was does not call the function.
            made.push_back("CREATE TRIGGER " + session.Identifier(name + "_update") + " AFTER UPDATE ON " + table +
                           " FOR EACH ROW WHEN (OLD.* IS DISTINCT FROM NEW.*) EXECUTE FUNCTION " + function + "()");
            break;
        }
        case SourceKind::kMariaDb: {
            // UUID_SHORT grows with every call on one server: a fresh version each time.
            const auto insert = [&](const std::string& rows) {
                return "INSERT INTO prelume_change (barcode, version) SELECT b, UUID_SHORT() FROM (" + rows +
                       ") AS prelume_rows WHERE b IS NOT NULL ON DUPLICATE KEY UPDATE version = UUID_SHORT()";
            };
            const std::string oldRow = "SELECT OLD." + column + " AS b";
            const std::string newRow = "SELECT NEW." + column + " AS b";
            // UNION removes duplicates: an update that keeps '123' yields one row, one from '123'
            // to '456' yields two. The outer WHERE then drops NULL barcodes, which the log's key
            // cannot hold.
            for (const auto& [event, rows] : {std::pair<std::string, std::string>{"INSERT", newRow},
                                              {"UPDATE", oldRow + " UNION " + newRow},
                                              {"DELETE", oldRow}}) {
                const std::string trigger = name + "_" + Lower(event);
                made.push_back("CREATE TRIGGER " + session.Identifier(trigger) + " AFTER " + event + " ON " + table +
                               " FOR EACH ROW " + insert(rows));
            }
            break;
        }
        case SourceKind::kSqlite: {
            // The version is one above the highest in the log. With versions 1 to 4 present, a new
            // change to the barcode at 2 moves it to 5; on an empty log max is NULL and coalesce
            // makes the first version 1.
            const auto upsert = [&](const std::string& value, const std::string& when) {
                return "INSERT INTO prelume_change (barcode, version) SELECT " + value +
                       ", (SELECT coalesce(max(version), 0) + 1 FROM prelume_change) WHERE " + when +
                       " ON CONFLICT (barcode) DO UPDATE SET version = excluded.version;";
            };
            const std::string oldValue = "OLD." + column;
            const std::string newValue = "NEW." + column;
            // A SQLite trigger answers to one event, so there are three. The update logs the old
            // barcode, then the new one if it differs; IS NOT compares NULL as a value, where <>
            // would yield NULL and skip a barcode that was NULL before.
            const std::vector<std::pair<std::string, std::string>> events = {
                {"INSERT", upsert(newValue, newValue + " IS NOT NULL")},
                {"UPDATE", upsert(oldValue, oldValue + " IS NOT NULL") +
                               upsert(newValue, newValue + " IS NOT NULL AND " + newValue + " IS NOT " + oldValue)},
                {"DELETE", upsert(oldValue, oldValue + " IS NOT NULL")}};
            for (const auto& [event, body] : events) {
                const std::string trigger = name + "_" + Lower(event);
                made.push_back("CREATE TRIGGER " + session.Identifier(trigger) + " AFTER " + event + " ON " + table +
                               " FOR EACH ROW BEGIN " + body + " END");
            }
            break;
        }
        case SourceKind::kOdbc: break;
    }
    return made;
}

}  // namespace

std::vector<ChangeWatch> ReadWatches(std::string_view list, SourceKind kind) {
    std::vector<ChangeWatch> watches;
    while (!list.empty()) {
        std::string_view item = list.substr(0, list.find(','));
        // The last item has no comma after it, so size + 1 would run past the end; min stops at
        // the end and the loop finishes.
        list.remove_prefix(std::min(list.size(), item.size() + 1));
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        // Empty items are passed over, so "item.code,,price.code" and a trailing comma are
        // accepted. A list of nothing else fails after the loop.
        if (item.empty()) continue;
        ChangeWatch watch;
        watch.given = std::string(item);
        const std::size_t dot = item.rfind('.');
        if (dot == std::string_view::npos) {
            throw UsageError("--watch " + watch.given + ": give TABLE.COLUMN, the column holding the query's barcode");
        }
        watch.column = std::string(item.substr(dot + 1));
        std::string_view table = item.substr(0, dot);
        // One dot is split off here. In "a.b.c.d" the column is d, the schema a and the table
        // "b.c", which IsName then refuses because of its dot.
        if (const std::size_t schemaDot = table.find('.'); schemaDot != std::string_view::npos) {
            if (kind != SourceKind::kPostgres) {
                throw UsageError("--watch " + watch.given +
                                 ": give TABLE.COLUMN of the source's own database (a schema only with PostgreSQL)");
            }
            watch.table.emplace_back(table.substr(0, schemaDot));
            table.remove_prefix(schemaDot + 1);
        }
        watch.table.emplace_back(table);
        for (const std::string& name : watch.table) {
            if (!IsName(name)) {
                throw UsageError("--watch " + watch.given + ": '" + name +
                                 "' is not a table name of letters, digits, _ and $");
            }
        }
        if (!IsName(watch.column)) {
            throw UsageError("--watch " + watch.given + ": '" + watch.column +
                             "' is not a column name of letters, digits, _ and $");
        }
        // Compared without ASCII case and by the joined name, as trigger names are built from it.
        // "Item.code,item.barcode" is refused, so a table can be watched through one column at a
        // time.
        for (const ChangeWatch& other : watches) {
            if (Lower(NamePart(other)) == Lower(NamePart(watch))) {
                throw UsageError("--watch " + watch.given + ": its table is watched twice");
            }
        }
        watches.push_back(std::move(watch));
    }
    if (watches.empty()) throw UsageError("--watch names no TABLE.COLUMN");
    return watches;
}

// Wraps the query so that its column names come back without rows. Spaces and case are ignored in
// the comparison, but the name is returned untouched: CreateLog quotes it as an identifier, and a
// trimmed " Barcode" would not match the query's column.
std::string QueryBarcodeColumn(SourceSession& session, const std::string& query) {
    const SourceTable probe = session.Query("SELECT * FROM (" + query + ") AS prelume_q WHERE 1 = 0");
    for (const std::string& name : probe.columnNames) {
        std::string_view trimmed = name;
        while (!trimmed.empty() && trimmed.front() == ' ') trimmed.remove_prefix(1);
        while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
        if (Lower(trimmed) == "barcode") return name;
    }
    throw SourceError("the query returns no column barcode");
}

bool HasChangeLog(SourceSession& session, SourceKind kind) {
    // Must come first, because ListObjects throws for ODBC.
    if (kind == SourceKind::kOdbc) return false;
    const std::vector<LogObject> objects = ListObjects(session, kind);
    // The exact table name is needed: leftover triggers, or a table that merely shares the prefix,
    // do not count as a log.
    return std::any_of(objects.begin(), objects.end(),
                       [](const LogObject& o) { return o.type == "table" && o.name == kChangeLogTable; });
}

std::vector<std::string> SetUpChangeLog(SourceSession& session, SourceKind kind, const std::string& query,
                                        const std::vector<ChangeWatch>& watches) {
    if (kind == SourceKind::kOdbc) {
        throw UsageError(
            "--setup-source: an ODBC source has no change log here; sync --follow runs a full diff every --every "
            "seconds instead");
    }
    // PostgreSQL and SQLite make it all in one transaction; MariaDB commits each DDL statement by itself.
    session.Begin();
    try {
        // Every watch is checked before the first change, so a mistyped name leaves the present
        // set-up as it was, also on MariaDB, where a rollback could not undo it.
        for (const ChangeWatch& watch : watches) CheckWatch(session, kind, watch);
        const std::string schema =
            kind == SourceKind::kPostgres ? session.Query("SELECT current_schema()").rows.at(0).at(0).value_or("") : "";
        // Taken before anything is made or dropped; the report at the end compares against it.
        const std::vector<LogObject> before = ListObjects(session, kind);
        const std::set<LogObject> existed(before.begin(), before.end());
        std::vector<std::string> said;

        const bool hasLog = HasChangeLog(session, kind);
        // An existing log is kept with the barcodes waiting in it. `query` is then not used, so
        // the barcode column keeps the type it was created with.
        if (!hasLog) {
            for (const std::string& sql : CreateLog(session, kind, query)) session.Execute(sql);
            said.push_back("created table prelume_change (barcode, version): the log of changed barcodes");
            if (kind == SourceKind::kPostgres) said.push_back("created sequence prelume_change_version");
        } else {
            const std::string waiting =
                session.Query("SELECT count(*) FROM prelume_change").rows.at(0).at(0).value_or("0");
            said.push_back("table prelume_change is there (" + waiting + " barcodes waiting): kept");
            if (kind == SourceKind::kPostgres) {
                session.Execute("CREATE SEQUENCE IF NOT EXISTS prelume_change_version");
                said.push_back("sequence prelume_change_version is there: kept");
            }
        }
        // The triggers of an earlier set-up go; those of the watches now are made anew.
        for (const LogObject& object : before) {
            // The list is sorted by type, so functions go before triggers here: with PostgreSQL
            // their CASCADE removes the triggers, and the later DROP TRIGGER finds nothing to do.
            // The log table and its sequence stay.
            if (object.type == "trigger" || object.type == "function") Drop(session, kind, object);
        }
        for (const ChangeWatch& watch : watches) {
            for (const std::string& sql : CreateTriggers(session, kind, schema, watch)) session.Execute(sql);
        }
        // What was made, as the database's catalog names it, against what was there before.
        const std::vector<LogObject> after = ListObjects(session, kind);
        // If item and price were watched before and item alone is now, the price triggers are in
        // `before` but not in `after` and are reported as dropped. Those of item are in both and
        // count as replaced.
        for (const LogObject& object : before) {
            if (object.type != "table" && object.type != "sequence" &&
                !std::binary_search(after.begin(), after.end(), object)) {
                said.push_back("dropped " + Described(object) + ": its table is no longer watched");
            }
        }
        for (const LogObject& object : after) {
            // Table and sequence had their lines above, when they were made or kept.
            if (object.type == "table" || object.type == "sequence") continue;
            said.push_back((existed.contains(object) ? "replaced " : "created ") + Described(object));
        }
        session.Commit();
        return said;
    } catch (...) {
        session.Rollback();
        // Rethrown as it came, so the caller can still tell a UsageError from a SourceError.
        throw;
    }
}

std::vector<std::string> RemoveChangeLog(SourceSession& session, SourceKind kind) {
    if (kind == SourceKind::kOdbc) throw UsageError("--remove-source-setup: an ODBC source has no change log");
    session.Begin();
    try {
        std::vector<std::string> said;
        // Triggers first, then what they write to.
        for (const char* type : {"trigger", "function", "table", "sequence"}) {
            // Listed anew for each type, so that what went along with an earlier drop is neither
            // dropped again nor reported twice.
            for (const LogObject& object : ListObjects(session, kind)) {
                if (object.type != type) continue;
                Drop(session, kind, object);
                said.push_back("dropped " + Described(object));
            }
        }
        session.Commit();
        return said;
    } catch (...) {
        session.Rollback();
        throw;
    }
}

}  // namespace prelume::server
