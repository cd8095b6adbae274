// A sync's source: an SQLite file.
#pragma once

#include "server/sources/source.h"

namespace prelume::server {

// sqlite:///path.
extern const SourceBackend kSqliteSource;

}  // namespace prelume::server
