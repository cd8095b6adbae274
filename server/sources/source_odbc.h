// A sync's source: any database with an ODBC driver (SQL Server through FreeTDS, Firebird, ...) through unixODBC.
#pragma once

#include "server/sources/source.h"

namespace prelume::server {

// odbc:DSN=...;... or odbc:Driver=...;....
extern const SourceBackend kOdbcSource;

}  // namespace prelume::server
