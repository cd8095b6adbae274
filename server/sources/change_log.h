// The change log in a shop's database that `sync --follow` reads: a table
// prelume_change holding one row per barcode changed since the follow last
// read it (barcode, version), written by row triggers on the tables the
// query reads. Made and removed by `sync --setup-source` and
// `--remove-source-setup`; every object it makes is named prelume_change...,
// which is how the removal finds them. PostgreSQL, MariaDB/MySQL and SQLite.
#pragma once

#include "server/sources/source.h"

#include <string>
#include <string_view>
#include <vector>

namespace prelume::server {

inline constexpr const char* kChangeLogTable = "prelume_change";

// A table the query reads and its column that holds the query's barcode.
struct ChangeWatch {
    std::vector<std::string> table;  // its parts: {"schema", "table"} or {"table"}
    std::string column;
    std::string given;  // as written in --watch
};

// "item.code,public.price.barcode": the last dot of each splits off the
// column. Throws UsageError naming a watch that is not TABLE.COLUMN or holds
// a name that is not an identifier of letters, digits, _ and $ (a quote in it
// is refused, not quoted away); a schema is taken only by PostgreSQL.
std::vector<ChangeWatch> ReadWatches(std::string_view list, SourceKind kind);

// Makes the change log and the triggers of `watches` (replacing those of an
// earlier set-up; a table no longer watched loses its triggers); returns
// what it did, one line per object. Throws UsageError for a watch whose table
// or column does not exist (named), SourceError.
std::vector<std::string> SetUpChangeLog(SourceSession& session, SourceKind kind, const std::string& query,
                                        const std::vector<ChangeWatch>& watches);

// Drops every object named prelume_change...; what it dropped, one line per
// object (none: nothing was there).
std::vector<std::string> RemoveChangeLog(SourceSession& session, SourceKind kind);

// Whether the source has a change log to follow.
bool HasChangeLog(SourceSession& session, SourceKind kind);

// The name of the query's barcode column as the query spells it. Throws
// SourceError when the query fails or has none.
std::string QueryBarcodeColumn(SourceSession& session, const std::string& query);

}  // namespace prelume::server
