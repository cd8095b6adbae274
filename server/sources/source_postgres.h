// A sync's source: PostgreSQL through libpq.
#pragma once

#include "server/sources/source.h"

#include <memory>
#include <string>
#include <string_view>

namespace prelume::server {

// Reads the --source; throws UsageError.
SourceAddress PostgresAddress(std::string_view uri);

// Throws SourceError.
std::unique_ptr<SourceRows> OpenPostgres(const SourceAddress& address, const std::string& query,
                                         const SourceOptions& options);

}  // namespace prelume::server
