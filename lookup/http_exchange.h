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

// Takes the body of the final response as it arrives, a piece at a time,
// instead of HttpResponse::body: a large page is then read while each piece
// is in the cache, and never held whole. A redirection's body is never
// offered (it is not the page).
class BodyConsumer {
public:
    virtual ~BodyConsumer() = default;

    // The head of the final response is in (status and headers), before the
    // first byte of its body. Returns whether this consumer takes the body:
    // if so, every piece goes to Piece and HttpResponse::body stays empty; if
    // not, the body is kept whole as without a consumer. Not called for a
    // response without a body.
    virtual bool TakesBody(const HttpResponse& head) = 0;

    // The next bytes of the body, in order. A QueryFailure ends the exchange
    // at once, and Get throws it; a failed allocation ends it as a reply
    // that does not fit in memory.
    virtual void Piece(std::string_view bytes) = 0;
};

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
    // With a `consumer`, the final response's body goes to it if it takes it
    // (BodyConsumer::TakesBody).
    // Throws QueryFailure on any failure, and whatever the consumer throws.
    HttpResponse Get(std::string_view requestUrl, std::chrono::milliseconds timeout, BodyConsumer* consumer = nullptr);

private:
    // One request and its response, no redirection followed (per platform);
    // the body goes to `consumer` when the response is final
    // (RedirectionTarget gives nothing) and the consumer takes it.
    HttpResponse Fetch(const std::string& url, std::chrono::milliseconds timeout, BodyConsumer* consumer);

    std::unique_ptr<HttpTransport> transport_;
};

// Whether `status` is one of the redirections the client follows.
bool IsRedirection(long status);

// Where a response sends the client on: its trimmed Location when its status
// is a redirection and the Location is not blank; nothing for a final response.
std::optional<std::string_view> RedirectionTarget(const HttpResponse& response);

// `location` taken relative to `base`, as an absolute URL (per platform).
std::string ResolveLocation(const std::string& base, std::string_view location);

}  // namespace prelume
