// A sync's source: any database with an ODBC driver (SQL Server through FreeTDS, Firebird, ...) through unixODBC.
#pragma once

#include "server/sources/source.h"

#include <memory>
#include <string>
#include <string_view>

namespace prelume::server {

// Reads the --source; throws UsageError.
SourceAddress OdbcAddress(std::string_view uri);

// Throws SourceError.
std::unique_ptr<SourceRows> OpenOdbc(const SourceAddress& address, const std::string& query,
                                     const SourceOptions& options);

}  // namespace prelume::server
