// The HTTP exchange of one query over libcurl: GET, HTTP/1.1, no body and no
// headers of our own; redirections followed by hand so that exactly the
// statuses 300, 301, 302, 303, 307 and 308 with a non-blank Location count,
// at most five times; every wait bounded by the time-out with millisecond
// precision.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

typedef void CURL;
typedef void CURLM;
struct curl_slist;

namespace prelume {

struct HttpResponse {
    long status = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // in order, values trimmed
    std::string body;                                          // as received (transfer coding undone)

    // The value of the first header of that name, in any letter case.
    std::optional<std::string> Header(std::string_view name) const;
};

inline constexpr int kMaxRedirections = 5;

// One HTTP client, owning its libcurl handles from construction to
// destruction. Nothing is shared between clients.
class HttpClient {
public:
    // Throws ClientSetupFailure when libcurl cannot give a handle.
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
    void Release();
    HttpResponse Fetch(const std::string& url, std::chrono::milliseconds timeout);

    CURL* easy_ = nullptr;
    CURLM* multi_ = nullptr;
    curl_slist* noHeaders_ = nullptr;
    std::vector<int> sockets_;  // the sockets libcurl has open for this client
};

// `location` taken relative to `base`, as an absolute URL.
std::string ResolveLocation(const std::string& base, std::string_view location);

}  // namespace prelume
