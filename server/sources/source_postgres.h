// A sync's source: PostgreSQL through libpq.
#pragma once

#include "server/sources/source.h"

namespace prelume::server {

// postgresql://user@host:port/db?... (postgres:// too).
extern const SourceBackend kPostgresSource;

}  // namespace prelume::server
