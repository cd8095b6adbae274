// A sync's source: PostgreSQL through libpq.
#pragma once

#include "server/sources/open_source.h"
#include "server/sources/source.h"

#include <memory>
#include <string>
#include <string_view>

namespace prelume::server {

// A PostgreSQL URI as libpq reads it: how messages show it
// (postgresql://user@host:port/db) and whether it holds a password, in the
// authority or as ?password=.
struct PostgresUri {
    std::string shown;
    bool holdsPassword = false;
};
// Throws UsageError naming `flag` for a URI that libpq cannot read.
PostgresUri ReadPostgresUri(std::string_view uri, const std::string& flag);

// Reads the --source; throws UsageError.
SourceAddress PostgresAddress(std::string_view uri);

// Throws SourceError.
std::unique_ptr<SourceRows> OpenPostgres(const SourceAddress& address, const std::string& query,
                                         const SourceOptions& options);

}  // namespace prelume::server
