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

HttpResponse HttpClient::Get(std::string_view requestUrl, std::chrono::milliseconds timeout) {
    std::string url = ReadRequestUrl(requestUrl).url;
    for (int redirections = 0;; ++redirections) {
        HttpResponse response = Fetch(url, timeout);
        if (!IsRedirection(response.status)) return response;
        const std::optional<std::string> location = response.Header("Location");
        if (!location || Trim(*location).empty()) return response;
        if (redirections == kMaxRedirections) throw QueryFailure("too many redirections");
        url = ResolveLocation(url, Trim(*location));
    }
}

}  // namespace prelume
