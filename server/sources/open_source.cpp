#include "server/sources/open_source.h"

#include "server/base/error.h"
#include "server/sources/source_mariadb.h"
#include "server/sources/source_odbc.h"
#include "server/sources/source_postgres.h"
#include "server/sources/source_sqlite.h"

namespace prelume::server {

void RefusePassword(std::string_view where) {
    throw UsageError(
        std::string("--source holds a password, which ps shows to every user of this machine: put it in ") +
        std::string(where) + " or in the environment variable " + kSourcePasswordVariable);
}

bool UriHoldsPassword(std::string_view uri) {
    const std::size_t scheme = uri.find("://");
    if (scheme == std::string_view::npos) return false;
    std::string_view authority = uri.substr(scheme + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    const std::size_t at = authority.rfind('@');
    return at != std::string_view::npos && authority.substr(0, at).find(':') != std::string_view::npos;
}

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
