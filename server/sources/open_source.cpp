#include "server/sources/open_source.h"

#include "server/base/error.h"
#include "server/sources/source_mariadb.h"
#include "server/sources/source_odbc.h"
#include "server/sources/source_postgres.h"
#include "server/sources/source_sqlite.h"

namespace prelume::server {

SourceAddress ParseSourceAddress(std::string_view uri) {
    if (uri.starts_with("postgresql://") || uri.starts_with("postgres://")) return PostgresAddress(uri);
    if (uri.starts_with("mysql://") || uri.starts_with("mariadb://")) return MariaDbAddress(uri);
    if (uri.starts_with("odbc:")) return OdbcAddress(uri);
    if (uri.starts_with("sqlite://")) return SqliteAddress(uri);
    throw UsageError("--source must begin with postgresql://, mysql://, mariadb://, odbc: or sqlite://");
}

std::unique_ptr<SourceRows> OpenSource(const SourceAddress& address, const std::string& query,
                                       const SourceOptions& options) {
    switch (address.kind) {
        case SourceKind::kPostgres: return OpenPostgres(address, query, options);
        case SourceKind::kMariaDb: return OpenMariaDb(address, query, options);
        case SourceKind::kOdbc: return OpenOdbc(address, query, options);
        case SourceKind::kSqlite: break;
    }
    return OpenSqlite(address, query, options);
}

}  // namespace prelume::server
