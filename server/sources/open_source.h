// The --source of a sync: which kind of database, what its client library is
// given, and how it is named in messages and in the catalogue's record of the
// load. A source written with a password is refused: `ps` shows a command
// line to every user of the machine.
#pragma once

#include "server/sources/source.h"

#include <memory>
#include <string>
#include <string_view>

namespace prelume::server {

// Where a sync takes the password when the database's own files do not.
inline constexpr const char* kSourcePasswordVariable = "PRELUME_SOURCE_PASSWORD";

enum class SourceKind { kPostgres, kMariaDb, kOdbc, kSqlite };

struct SourceAddress {
    SourceKind kind = SourceKind::kSqlite;
    std::string target;  // the URI, connection string or file for the client library; never a password
    std::string shown;   // for messages and the load record: user@host:port/db
};

// postgresql://user@host:port/db?..., mysql:// or mariadb://user@host:port/db
// (?socket=PATH), odbc:DSN=...;... or odbc:Driver=...;..., sqlite:///path.
// Throws UsageError for another form and for a password inside it, saying
// where the password goes instead.
SourceAddress ParseSourceAddress(std::string_view uri);

// Connects, begins the read transaction and starts `query`. Throws SourceError.
std::unique_ptr<SourceRows> OpenSource(const SourceAddress& address, const std::string& query,
                                       const SourceOptions& options);

// The password refusal, with where a password of this kind of database goes.
[[noreturn]] void RefusePassword(std::string_view where);

// True for "scheme://user:password@host/...".
bool UriHoldsPassword(std::string_view uri);

}  // namespace prelume::server
