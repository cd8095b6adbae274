// A sync's source: MariaDB and MySQL through MariaDB Connector/C.
#pragma once

#include "server/sources/source.h"

namespace prelume::server {

// mysql:// or mariadb://user@host:port/db (?socket=PATH).
extern const SourceBackend kMariaDbSource;

}  // namespace prelume::server
