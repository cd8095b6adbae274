// The --source of a sync, by the kind of database its address names: the
// one place that lists every backend (sources/source_*.h, each a
// SourceBackend); a new kind of database is one more backend, one more
// line in that list (open_source.cpp) and its SourceKind. A source written
// with a password is refused: `ps` shows a command line to every user of the
// machine.
#pragma once

#include "server/sources/source.h"

#include <memory>
#include <string>
#include <string_view>

namespace prelume::server {

// postgresql://user@host:port/db?..., mysql:// or mariadb://user@host:port/db
// (?socket=PATH), odbc:DSN=...;... or odbc:Driver=...;..., sqlite:///path.
// Throws UsageError for another form and for a password inside it, saying
// where the password goes instead.
SourceAddress ParseSourceAddress(std::string_view uri);

// Connects, begins the read transaction and starts `query`. Throws SourceError.
std::unique_ptr<SourceRows> OpenSource(const SourceAddress& address, const std::string& query,
                                       const SourceOptions& options);

// Connects for the change log's follow or set-up; nullptr for a kind
// without one (ODBC). Throws SourceError.
std::unique_ptr<SourceSession> OpenSourceSession(const SourceAddress& address, const SourceOptions& options);

}  // namespace prelume::server
