// A sync's source: MariaDB and MySQL through MariaDB Connector/C.
#pragma once

#include "server/sources/source.h"

#include <memory>
#include <string>
#include <string_view>

namespace prelume::server {

// Reads the --source; throws UsageError.
SourceAddress MariaDbAddress(std::string_view uri);

// Throws SourceError.
std::unique_ptr<SourceRows> OpenMariaDb(const SourceAddress& address, const std::string& query,
                                        const SourceOptions& options);

}  // namespace prelume::server
