// The HTTP exchange of one query: GET, HTTP/1.1, no body and no headers of
// our own; redirections followed by hand so that exactly the
// statuses 300, 301, 302, 303, 307 and 308 with a non-blank Location count,
// at most five times; every wait bounded by the time-out with millisecond
// precision.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace prelume {

struct HttpResponse {
    long status = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // in order, values trimmed
    std::string body;                                          // as received (transfer coding undone)

    // The value of the first header of that name, in any letter case.
    std::optional<std::string> Header(std::string_view name) const;
};

inline constexpr int kMaxRedirections = 5;

// The platform's side of one client: libcurl's handles on Linux
// (http_exchange_curl.cpp), WinHTTP's on Windows (http_exchange_winhttp.cpp).
struct HttpTransport;

// One HTTP client, owning its platform handles from construction to
// destruction. Nothing is shared between clients.
class HttpClient {
public:
    // Throws ClientSetupFailure when the platform's HTTP library cannot give a handle.
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Performs the exchange for a request URL as ComposeRequestUrl builds it
    // and returns the final response, whatever its status. `timeout` bounds
    // resolving the name, connecting, sending, and each gap in the response
    // data, each on its own.
    // Throws QueryFailure on any failure.
    HttpResponse Get(std::string_view requestUrl, std::chrono::milliseconds timeout);

private:
    // One request and its response, no redirection followed (per platform).
    HttpResponse Fetch(const std::string& url, std::chrono::milliseconds timeout);

    std::unique_ptr<HttpTransport> transport_;
};

// Whether `status` is one of the redirections the client follows.
bool IsRedirection(long status);

// `location` taken relative to `base`, as an absolute URL (per platform).
std::string ResolveLocation(const std::string& base, std::string_view location);

}  // namespace prelume
