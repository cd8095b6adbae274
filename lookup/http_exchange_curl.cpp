#include "lookup/http_exchange.h"

#include "common/ascii.h"
#include "common/percent.h"
#include "lookup/large_text.h"
#include "lookup/query_failure.h"

#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <new>
#include <optional>

namespace prelume {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kUserAgent[] = "Prelume/0.1";
constexpr long kReceiveBufferSize = 256 * 1024;

// What the libcurl callbacks of one transfer fill in.
struct Transfer {
    CURL* easy = nullptr;
    HttpResponse response;
    bool connected = false;
    bool headComplete = false;   // the blank line that ends the header section arrived
    bool interim = false;        // the head being read is a 1xx response's
    bool finalHeadRead = false;  // lines after it are trailer fields
    bool outOfMemory = false;    // a callback could not keep what arrived
    Clock::time_point lastActivity = Clock::now();
    BodyConsumer* consumer = nullptr;  // offered the body of a final response
    bool bodyStarted = false;          // the first piece of the body arrived
    bool streamed = false;             // the body goes to the consumer
    std::exception_ptr consumerFailure;
};

// The length the server announced for the body, where libcurl knows one.
std::optional<std::uint64_t> AnnouncedLength(CURL* easy) {
    curl_off_t announced = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced < 0) return std::nullopt;
    return static_cast<std::uint64_t>(announced);
}

// At the first byte of the body: the head is whole, so whether the response
// is final, and whether the consumer takes its body, can be told.
void StartBody(Transfer& transfer) {
    transfer.bodyStarted = true;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &transfer.response.status);
    if (transfer.consumer != nullptr && !RedirectionTarget(transfer.response)) {
        transfer.streamed = transfer.consumer->TakesBody(transfer.response);
    }
    if (transfer.streamed) return;
    // A body of announced length is received into room of that size at
    // once, instead of a chain of growing copies. The length is a server's
    // word: room it cannot give is left to the growth in AppendToLargeText.
    const std::optional<std::uint64_t> announced = AnnouncedLength(transfer.easy);
    if (announced && *announced > 0 && *announced <= SIZE_MAX) {
        try {
            ReserveLargeText(transfer.response.body, static_cast<std::size_t>(*announced));
        } catch (const std::bad_alloc&) {
        }
    }
}

// No exception may leave a callback through libcurl's C frames: a failure
// is noted, the transfer ended by the callback's return value, and the
// exchange fails once libcurl has returned.
std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto* transfer = static_cast<Transfer*>(user);
    const std::string_view piece(data, size * count);
    try {
        if (!transfer->bodyStarted) StartBody(*transfer);
        if (transfer->streamed) {
            transfer->consumer->Piece(piece);
        } else {
            AppendToLargeText(transfer->response.body, piece);
        }
    } catch (const QueryFailure&) {
        transfer->consumerFailure = std::current_exception();
        return 0;  // not the size given: libcurl ends the transfer
    } catch (...) {
        transfer->outOfMemory = true;
        return 0;
    }
    return piece.size();
}

// One line of the response head as libcurl hands it over.
void KeepHeaderLine(Transfer& transfer, std::string_view line) {
    if (transfer.finalHeadRead) return;  // the trailer of a chunked body
    if (line.starts_with("HTTP/")) {
        transfer.response.headers.clear();  // an interim (1xx) response came first
        transfer.headComplete = false;
        const std::size_t space = line.find(' ');
        transfer.interim = space != std::string_view::npos && line.substr(space + 1).starts_with('1');
    } else if (line == "\r\n" || line == "\n") {
        transfer.headComplete = true;
        transfer.finalHeadRead = !transfer.interim;
    } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
        transfer.response.headers.emplace_back(std::string(line.substr(0, colon)),
                                               std::string(Trim(line.substr(colon + 1))));
    }
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto* transfer = static_cast<Transfer*>(user);
    try {
        KeepHeaderLine(*transfer, std::string_view(data, size * count));
    } catch (...) {
        transfer->outOfMemory = true;
        return 0;
    }
    return size * count;
}

// Called once the connection stands, just before the request goes out: from
// here on the idle-gap clock runs.
int OnConnected(void* user, char*, char*, int, int) noexcept {
    auto* transfer = static_cast<Transfer*>(user);
    transfer->connected = true;
    transfer->lastActivity = Clock::now();
    return CURL_PREREQFUNC_OK;
}

// libcurl opens and closes the client's sockets through these, so that the
// wait can watch them for bytes arriving.
curl_socket_t OpenSocket(void* user, curlsocktype, curl_sockaddr* address) noexcept {
    const curl_socket_t fd = socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd == CURL_SOCKET_BAD) return fd;
    try {
        static_cast<std::vector<int>*>(user)->push_back(fd);
    } catch (...) {
        close(fd);
        return CURL_SOCKET_BAD;
    }
    return fd;
}

int CloseSocket(void* user, curl_socket_t fd) noexcept {
    std::erase(*static_cast<std::vector<int>*>(user), fd);
    return close(fd);
}

// Every byte sent or received restarts the idle-gap clock. libcurl reports
// the head only line by line; the wait sees the bytes of a line arrive.
int OnTraffic(CURL*, curl_infotype type, char*, std::size_t, void* user) noexcept {
    if (type == CURLINFO_HEADER_OUT || type == CURLINFO_HEADER_IN || type == CURLINFO_DATA_IN ||
        type == CURLINFO_DATA_OUT) {
        static_cast<Transfer*>(user)->lastActivity = Clock::now();
    }
    return 0;
}

template <typename Value>
void Set(CURL* easy, CURLoption option, Value value) {
    if (curl_easy_setopt(easy, option, value) != CURLE_OK) throw QueryFailure("curl option refused");
}

}  // namespace

// libcurl's handles of one client.
struct HttpTransport {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* noHeaders = nullptr;
    std::vector<int> sockets;  // the sockets libcurl has open for this client

    HttpTransport() = default;
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;
    ~HttpTransport() {
        if (easy != nullptr) curl_easy_cleanup(easy);
        if (multi != nullptr) curl_multi_cleanup(multi);
        if (noHeaders != nullptr) curl_slist_free_all(noHeaders);
    }
};

HttpClient::HttpClient() : transport_(std::make_unique<HttpTransport>()) {
    transport_->easy = curl_easy_init();
    transport_->multi = curl_multi_init();
    // An empty "Accept:" removes the header libcurl would add by itself.
    transport_->noHeaders = curl_slist_append(nullptr, "Accept:");
    if (transport_->easy == nullptr || transport_->multi == nullptr || transport_->noHeaders == nullptr) {
        throw ClientSetupFailure("cannot set up the HTTP client");
    }
}

HttpClient::~HttpClient() = default;

HttpResponse HttpClient::Fetch(const std::string& url, std::chrono::milliseconds timeout, BodyConsumer* consumer) {
    CURL* const easy = transport_->easy;
    CURLM* const multi = transport_->multi;
    std::vector<int>& sockets = transport_->sockets;
    Transfer transfer;
    transfer.easy = easy;
    transfer.consumer = consumer;
    Set(easy, CURLOPT_URL, url.c_str());
    Set(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    Set(easy, CURLOPT_HTTPGET, 1L);
    Set(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    Set(easy, CURLOPT_FOLLOWLOCATION, 0L);
    Set(easy, CURLOPT_PATH_AS_IS, 1L);
    Set(easy, CURLOPT_HTTPHEADER, transport_->noHeaders);
    Set(easy, CURLOPT_USERAGENT, kUserAgent);
    Set(easy, CURLOPT_NOSIGNAL, 1L);
    // Resolving and connecting each have the time-out as their bound, kept
    // in the wait below; libcurl's one bound for both together is only a
    // backstop behind them.
    Set(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(2 * timeout.count() + 1000));
    // A resolution given up on is left to finish on its own thread instead
    // of being waited for.
    Set(easy, CURLOPT_QUICK_EXIT, 1L);
    // Larger pieces than libcurl's 16 KiB: fewer reads and callbacks for a
    // large page (the curl program itself reads 100 KiB at a time).
    Set(easy, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    Set(easy, CURLOPT_WRITEFUNCTION, OnBody);
    Set(easy, CURLOPT_WRITEDATA, &transfer);
    Set(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    Set(easy, CURLOPT_HEADERDATA, &transfer);
    Set(easy, CURLOPT_PREREQFUNCTION, OnConnected);
    Set(easy, CURLOPT_PREREQDATA, &transfer);
    Set(easy, CURLOPT_DEBUGFUNCTION, OnTraffic);
    Set(easy, CURLOPT_DEBUGDATA, &transfer);
    Set(easy, CURLOPT_VERBOSE, 1L);  // only to get OnTraffic called; it prints nothing
    Set(easy, CURLOPT_OPENSOCKETFUNCTION, OpenSocket);
    Set(easy, CURLOPT_OPENSOCKETDATA, &sockets);
    Set(easy, CURLOPT_CLOSESOCKETFUNCTION, CloseSocket);
    Set(easy, CURLOPT_CLOSESOCKETDATA, &sockets);
    // Each request on a connection of its own, closed when it ends: the open
    // sockets of the client are then those of the current request, and an
    // idle cached connection cannot look like traffic.
    Set(easy, CURLOPT_FORBID_REUSE, 1L);

    if (curl_multi_add_handle(multi, easy) != CURLM_OK) throw QueryFailure("curl_multi_add_handle failed");
    struct Detach {
        CURLM* multi;
        CURL* easy;
        ~Detach() { curl_multi_remove_handle(multi, easy); }
    } detach{multi, easy};

    const Clock::time_point start = Clock::now();
    std::vector<curl_waitfd> watched;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) throw QueryFailure("transfer failed");
        if (running == 0) break;
        // The time-out runs from the start while the name is resolved, from
        // the end of the resolution while connecting, and from the last byte
        // sent or received once connected.
        Clock::time_point deadline;
        if (transfer.connected) {
            deadline = transfer.lastActivity + timeout;
            if (Clock::now() >= deadline) throw QueryFailure("time-out waiting for the server");
        } else {
            curl_off_t resolvedAfter = 0;  // microseconds; 0 until the name is resolved
            curl_easy_getinfo(easy, CURLINFO_NAMELOOKUP_TIME_T, &resolvedAfter);
            deadline = start + std::chrono::microseconds(resolvedAfter) + timeout;
            if (Clock::now() >= deadline) {
                throw QueryFailure(resolvedAfter == 0 ? "time-out resolving the address" : "time-out connecting");
            }
        }
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        // The sockets are watched along with libcurl's own wait: bytes that
        // arrive wake it, and libcurl reads them in the next perform.
        watched.clear();
        for (const int fd : sockets) watched.push_back({fd, CURL_WAIT_POLLIN, 0});
        if (curl_multi_poll(multi, watched.data(), static_cast<unsigned>(watched.size()),
                            static_cast<int>(std::clamp<long long>(wait.count(), 1, 1000)), nullptr) != CURLM_OK) {
            throw QueryFailure("poll failed");
        }
        if (transfer.connected && std::any_of(watched.begin(), watched.end(),
                                              [](const curl_waitfd& w) { return w.revents & CURL_WAIT_POLLIN; })) {
            transfer.lastActivity = Clock::now();
        }
    }

    int pending = 0;
    CURLcode result = CURLE_FAILED_INIT;
    while (CURLMsg* message = curl_multi_info_read(multi, &pending)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy) result = message->data.result;
    }
    if (transfer.consumerFailure) std::rethrow_exception(transfer.consumerFailure);
    if (transfer.outOfMemory) throw QueryFailure("the reply does not fit in memory");
    if (result != CURLE_OK) throw QueryFailure(curl_easy_strerror(result));
    // libcurl takes a connection closed in the middle of the header section
    // as the end of a reply without a body; it is a broken reply.
    if (!transfer.headComplete) throw QueryFailure("the reply's header section was cut short");
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &transfer.response.status);
    return std::move(transfer.response);
}

std::string ResolveLocation(const std::string& base, std::string_view location) {
    // Bytes that cannot stand in a URL are escaped first, as browsers do.
    std::string escaped;
    for (const char c : location) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x21 || byte > 0x7E) {
            AppendPercentEscape(escaped, byte);
        } else {
            escaped += c;
        }
    }
    // A reference that is only a fragment names the current URL (libcurl
    // would take it as a path and drop the last segment and the query).
    if (escaped.starts_with('#')) return base;
    CURLU* handle = curl_url();
    if (handle == nullptr) throw QueryFailure("curl_url failed");
    struct Free {
        CURLU* h;
        ~Free() { curl_url_cleanup(h); }
    } free{handle};
    char* resolved = nullptr;
    if (curl_url_set(handle, CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
        curl_url_set(handle, CURLUPART_URL, escaped.c_str(), 0) != CURLUE_OK ||
        // The query sends no credentials, whatever a Location names.
        curl_url_set(handle, CURLUPART_USER, nullptr, 0) != CURLUE_OK ||
        curl_url_set(handle, CURLUPART_PASSWORD, nullptr, 0) != CURLUE_OK ||
        curl_url_set(handle, CURLUPART_OPTIONS, nullptr, 0) != CURLUE_OK ||
        curl_url_set(handle, CURLUPART_FRAGMENT, nullptr, 0) != CURLUE_OK ||
        curl_url_get(handle, CURLUPART_URL, &resolved, 0) != CURLUE_OK) {
        throw QueryFailure("unusable Location");
    }
    std::string result(resolved);
    curl_free(resolved);
    // An empty query ("/e?") is still a query and goes out with its '?', but
    // curl_url_get leaves the '?' out of the URL.
    char* query = nullptr;
    if (curl_url_get(handle, CURLUPART_QUERY, &query, 0) == CURLUE_OK && *query == '\0') result += '?';
    curl_free(query);
    return result;
}

}  // namespace prelume
