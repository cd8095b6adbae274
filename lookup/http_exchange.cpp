/*
 * Follows redirections around the platform's Fetch, which makes one request at a time. Each
 * response is either final and returned, or names a Location that is resolved against the current
 * URL for the next round.
 */
#include "lookup/http_exchange.h"

#include "common/ascii.h"
#include "lookup/query_failure.h"
#include "lookup/request_url.h"

namespace prelume {

bool IsRedirection(long status) {
    return status == 300 || status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<std::string> HttpResponse::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (EqualsIgnoringAsciiCase(key, name)) return value;
    }
    return std::nullopt;
}

std::optional<std::string_view> RedirectionTarget(const HttpResponse& response) {
    if (!IsRedirection(response.status)) return std::nullopt;
    for (const auto& [key, value] : response.headers) {
        if (!EqualsIgnoringAsciiCase(key, "Location")) continue;
        const std::string_view location = Trim(value);
        // The first Location decides: if it is blank the response is final, even when another
        // follows.
        if (location.empty()) return std::nullopt;
        return location;
    }
    return std::nullopt;
}

HttpResponse HttpClient::Get(std::string_view requestUrl, std::chrono::milliseconds timeout, BodyConsumer* consumer) {
    std::string url = ReadRequestUrl(requestUrl).url;
    for (int redirections = 0;; ++redirections) {
        HttpResponse response = Fetch(url, timeout, consumer);
        const std::optional<std::string_view> location = RedirectionTarget(response);
        if (!location) return response;
        // Checked after the fetch, so five redirections allow six requests; a sixth redirection
        // throws.
        if (redirections == kMaxRedirections) throw QueryFailure("too many redirections");
        // The location is a view into this round's response, so it must be used before that
        // response goes.
        url = ResolveLocation(url, *location);
    }
}

}  // namespace prelume
