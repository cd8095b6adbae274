#include "server/base/postgres_uri.h"

#include "server/base/error.h"
#include "server/base/password.h"
#include "server/base/unique_pg.h"

#include <map>

namespace prelume::server {

std::string PostgresFirstLine(std::string_view message) {
    message = message.substr(0, message.find('\n'));
    while (!message.empty() && (message.back() == ' ' || message.back() == '\r')) message.remove_suffix(1);
    return std::string(message);
}

PostgresUri ReadPostgresUri(std::string_view uri, const std::string& flag) {
    PostgresUri read;
    read.holdsPassword = UriHoldsPassword(uri);
    const std::string text(uri);
    char* error = nullptr;
    const UniquePgConninfo options(PQconninfoParse(text.c_str(), &error));
    if (!options) {
        const std::string reason = error ? PostgresFirstLine(error) : "out of memory";
        PQfreemem(error);
        throw UsageError(flag + " is not a PostgreSQL URI: " + reason);
    }
    std::map<std::string, std::string, std::less<>> values;
    for (const PQconninfoOption* o = options.get(); o->keyword; ++o) {
        if (o->val && *o->val) values[o->keyword] = o->val;
    }
    read.holdsPassword = read.holdsPassword || values.contains("password");
    read.shown = "postgresql://";
    if (values.contains("user")) read.shown += values["user"] + "@";
    read.shown += values.contains("host") ? values["host"] : values["hostaddr"];
    if (values.contains("port")) read.shown += ":" + values["port"];
    read.shown += "/" + values["dbname"];
    return read;
}

}  // namespace prelume::server
