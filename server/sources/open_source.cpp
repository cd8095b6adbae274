/*
 * Chooses the database backend for a --source address. ParseSourceAddress matches the URI's
 * beginning and lets that backend parse it; the two open functions later find the backend again by
 * the address's kind. They all walk kBackends, so a backend is available once it is listed there.
 */
#include "server/sources/open_source.h"

#include "server/base/error.h"
#include "server/sources/source_mariadb.h"
#include "server/sources/source_odbc.h"
#include "server/sources/source_postgres.h"
#include "server/sources/source_sqlite.h"

#include <string>
#include <vector>

namespace prelume::server {

namespace {

// Every kind of database a sync reads, in the order the usage message names them.
constexpr const SourceBackend* kBackends[] = {&kPostgresSource, &kMariaDbSource, &kOdbcSource, &kSqliteSource};

// Aliases are accepted like schemes, though UsageMessage leaves them out. The comparison is
// case-sensitive.
bool TakesAddress(const SourceBackend& backend, std::string_view uri) {
    for (const auto names : {backend.schemes, backend.aliases}) {
        for (const std::string_view scheme : names) {
            if (uri.starts_with(scheme)) return true;
        }
    }
    return false;
}

// "--source must begin with postgresql://, mysql://, ... or sqlite://"
std::string UsageMessage() {
    std::vector<std::string_view> schemes;
    for (const SourceBackend* backend : kBackends) {
        schemes.insert(schemes.end(), backend->schemes.begin(), backend->schemes.end());
    }
    std::string message = "--source must begin with ";
    for (std::size_t i = 0; i < schemes.size(); ++i) {
        // Three schemes read "a, b or c": a comma before the second, " or " before the last.
        if (i > 0) message += i + 1 == schemes.size() ? " or " : ", ";
        message += schemes[i];
    }
    return message;
}

}  // namespace

SourceAddress ParseSourceAddress(std::string_view uri) {
    for (const SourceBackend* backend : kBackends) {
        // The first backend that matches wins, so the order of kBackends would decide between
        // overlapping prefixes.
        if (TakesAddress(*backend, uri)) return backend->address(uri);
    }
    throw UsageError(UsageMessage());
}

std::unique_ptr<SourceRows> OpenSource(const SourceAddress& address, const std::string& query,
                                       const SourceOptions& options) {
    for (const SourceBackend* backend : kBackends) {
        if (backend->kind == address.kind) return backend->open(address, query, options);
    }
    throw SourceError("no backend opens this --source");
}

std::unique_ptr<SourceSession> OpenSourceSession(const SourceAddress& address, const SourceOptions& options) {
    for (const SourceBackend* backend : kBackends) {
        // A backend may have no session function; the result is then null, which the caller must
        // check for.
        if (backend->kind == address.kind) return backend->session ? backend->session(address, options) : nullptr;
    }
    throw SourceError("no backend opens this --source");
}

}  // namespace prelume::server
