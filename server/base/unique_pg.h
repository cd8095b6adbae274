// Owned libpq handles: a connection closed, a result and parsed connection
// options freed when their owner goes.
#pragma once

#include <libpq-fe.h>

#include <memory>

namespace prelume::server {

struct PgConnCloser {
    void operator()(PGconn* connection) const { PQfinish(connection); }
};
using UniquePgConn = std::unique_ptr<PGconn, PgConnCloser>;

struct PgResultFreer {
    void operator()(PGresult* result) const { PQclear(result); }
};
using UniquePgResult = std::unique_ptr<PGresult, PgResultFreer>;

struct PgConninfoFreer {
    void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};
using UniquePgConninfo = std::unique_ptr<PQconninfoOption, PgConninfoFreer>;

}  // namespace prelume::server
