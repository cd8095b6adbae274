// A PostgreSQL URI as libpq reads it, for the --catalogue and the --source
// that name a PostgreSQL database, and the first line of libpq's messages.
#pragma once

#include <string>
#include <string_view>

namespace prelume::server {

// How messages show the URI (postgresql://user@host:port/db) and whether it
// holds a password, in the authority or as ?password=.
struct PostgresUri {
    std::string shown;
    bool holdsPassword = false;
};

// Throws UsageError naming `flag` for a URI that libpq cannot read.
PostgresUri ReadPostgresUri(std::string_view uri, const std::string& flag);

// libpq's messages end with a line break and may run over several lines: the first, without its end.
std::string PostgresFirstLine(std::string_view message);

}  // namespace prelume::server
