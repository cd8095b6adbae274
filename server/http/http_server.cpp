#include "server/http/http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "server/base/error.h"
#include "server/http/refuse_handshakes.h"
#include "server/pages/metrics.h"
#include "server/pages/page_html.h"
#include "server/pages/request_target.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace prelume::server {

namespace {

using Clock = std::chrono::steady_clock;

// One request, from its request line to the end of its response.
struct Exchange {
    Clock::time_point start = Clock::now();
    std::string target;            // as received, still percent-encoded
    std::uintptr_t targetEnd = 0;  // where the library's copy of the target ends
    std::string method = "-";
    bool headersSeen = false;
    int status = 0;                 // 0: answered by the library itself (a malformed or oversized request)
    bool closedUnanswered = false;  // a price request the server could not answer truly
    std::string forwardedFor;       // the client a trusted proxy forwarded the request for; empty if none
};

ConnectionGuard::Entry* GuardEntry(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<ConnectionGuard::Entry*>(info->socket_context) : nullptr;
}

std::string ClientAddress(MHD_Connection* connection);  // below

const sockaddr* PeerAddress(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    return info ? info->client_addr : nullptr;
}

// No exception may cross into the C library: each callback catches all of
// them. A failure then costs its own request (a 500 or a closed connection),
// never the process.

void OnConnection(void* cls, MHD_Connection* connection, void** socketContext,
                  MHD_ConnectionNotificationCode code) noexcept {
    const auto* server = static_cast<const HttpServer*>(cls);
    auto& guard = server->Guard();
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        try {
            *socketContext = guard.Opened(info->connect_fd, ClientAddress(connection),
                                          server->Proxies().Contains(PeerAddress(connection)));
        } catch (...) {
            *socketContext = nullptr;  // served without the guard's watch
        }
    } else if (*socketContext) {
        guard.Closed(static_cast<ConnectionGuard::Entry*>(*socketContext));
        *socketContext = nullptr;
    }
}

void* OnRequestLine(void* cls, const char* uri, MHD_Connection* connection) noexcept {
    if (auto* entry = GuardEntry(connection)) static_cast<const HttpServer*>(cls)->Guard().RequestLineSeen(entry);
    try {
        auto exchange = std::make_unique<Exchange>();
        exchange->target = uri ? uri : "";
        if (uri) exchange->targetEnd = reinterpret_cast<std::uintptr_t>(uri) + exchange->target.size();
        return exchange.release();
    } catch (...) {
        return nullptr;  // the request is then refused by closing its connection
    }
}

// The peer's address without its port: the unit of the log's rate limit and of
// the limit of connections per address (for a trusted proxy's requests, the
// client it forwards for is the unit instead).
std::string ClientAddress(MHD_Connection* connection) {
    char text[INET6_ADDRSTRLEN] = "?";
    if (const sockaddr* address = PeerAddress(connection)) {
        if (address->sa_family == AF_INET) {
            ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
        } else if (address->sa_family == AF_INET6) {
            ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
        }
    }
    return text;
}

// Written when the answer is queued, since the library may tell of the end of
// a connection only later; for requests the library answered itself, at
// their end.
void Log(AccessLog& log, MHD_Connection* connection, const Exchange* exchange) noexcept try {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - exchange->start).count();
    std::string line;
    line.reserve(64 + exchange->target.size());
    // Method and target are the client's bytes.
    AppendLogField(line, std::string_view(exchange->method).substr(0, 40));
    line += ' ';
    AppendLogField(line, std::string_view(exchange->target).substr(0, 200));
    line += ' ';
    line += exchange->closedUnanswered ? "closed" : exchange->status ? std::to_string(exchange->status) : "-";
    line += ' ';
    line += std::to_string(micros);
    line += "us";
    if (!exchange->forwardedFor.empty()) {
        line += " for=";
        line += exchange->forwardedFor;
    }
    line += '\n';
    log.Write(line, exchange->forwardedFor.empty() ? ClientAddress(connection) : exchange->forwardedFor);
} catch (...) {
    // A line that cannot be built is not worth failing its request for.
}

// A failure met while serving (the catalogue could not be read), on the log's
// thread like the request lines, so that it never holds up an answer.
void LogFailure(AccessLog& log, MHD_Connection* connection, const std::string& error) noexcept try {
    log.Write("prelume-server: " + error + "\n", ClientAddress(connection));
} catch (...) {
}

bool IsPriceRequest(const Exchange& exchange) { return SplitTarget(exchange.target).path == "/barcode"; }

// A price request that cannot be answered truly: its connection is closed
// without a response, which the terminal shows as "Erro ao consultar!" (a page
// of any status without a price it would show as "not found"). `why`, when
// given, is logged when it starts a run of such failures.
MHD_Result CloseUnanswered(const HttpServer& server, MHD_Connection* connection, Exchange& exchange,
                           const std::string& why) {
    exchange.closedUnanswered = true;
    if (Metrics* metrics = server.Service().Counters()) metrics->PriceRequestUnanswered();
    if (!why.empty() && server.PriceFaults().Failed()) {
        LogFailure(server.Log(), connection,
                   "cannot answer a price request (" + why +
                       "); such requests are closed without an answer, which terminals show as 'Erro ao "
                       "consultar!', until one is answered again");
    }
    return MHD_NO;
}

// What a fault thrown while answering says, for the log.
// Called while the fault is being handled.
std::string FaultText() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "a fault";
}

void OnCompleted(void* cls, MHD_Connection* connection, void** context, MHD_RequestTerminationCode) noexcept {
    const auto* server = static_cast<const HttpServer*>(cls);
    if (auto* entry = GuardEntry(connection)) server->Guard().Answered(entry);
    auto* exchange = static_cast<Exchange*>(*context);
    *context = nullptr;
    if (!exchange) return;
    if (exchange->status == 0 && server->LogRequests()) Log(server->Log(), connection, exchange);
    delete exchange;
}

MHD_Result Queue(const HttpServer& server, MHD_Connection* connection, Exchange& exchange, const Answer& answer,
                 bool close) {
    MHD_Response* response = MHD_create_response_from_buffer(answer.body.size(), const_cast<char*>(answer.body.data()),
                                                             MHD_RESPMEM_MUST_COPY);
    if (!response) return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.contentType);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    if (answer.allowHeader) MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    if (close || server.Guard().Stopping()) MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
    MHD_destroy_response(response);
    exchange.status = answer.status;
    if (Metrics* metrics = server.Service().Counters()) metrics->Answered(answer.status, Clock::now() - exchange.start);
    if (server.LogRequests()) Log(server.Log(), connection, &exchange);
    return queued;
}

// True when the request's framing is ambiguous, so that a body could be read
// as a second request: Content-Length repeated, or beside Transfer-Encoding.
bool AmbiguousLength(MHD_Connection* connection) {
    struct Count {
        int lengths = 0;
        int encodings = 0;
    } count;
    MHD_get_connection_values(
        connection, MHD_HEADER_KIND,
        [](void* cls, MHD_ValueKind, const char* key, const char*) {
            auto* c = static_cast<Count*>(cls);
            if (::strcasecmp(key, MHD_HTTP_HEADER_CONTENT_LENGTH) == 0) ++c->lengths;
            if (::strcasecmp(key, MHD_HTTP_HEADER_TRANSFER_ENCODING) == 0) ++c->encodings;
            return MHD_YES;
        },
        &count);
    return count.lengths > 1 || (count.lengths > 0 && count.encodings > 0);
}

// True when the request target held a NUL byte, which the library's C
// strings cut short. libmicrohttpd 0.9.75 hands out the request line where
// it read it: the version starts one byte after the end of the target unless
// a NUL ended the target early. Pointers elsewhere (a library that copies)
// are not judged.
bool TargetHeldNul(const Exchange& exchange, const char* version, std::size_t maxRequestBytes) {
    const auto versionAt = reinterpret_cast<std::uintptr_t>(version);
    return exchange.targetEnd != 0 && versionAt > exchange.targetEnd + 1 &&
           versionAt - exchange.targetEnd <= maxRequestBytes;
}

// The server's own bound on a request head: the library's memory per
// connection also holds the parsed header fields and the answer's headers,
// so it is set well above this bound, and the bound is checked here.
// 0 when within it, else 414 (a long target) or 431.
int HeadOverLimit(const HttpServer& server, MHD_Connection* connection, const Exchange& exchange) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
    const std::size_t headBytes = info ? info->header_size : 0;
    const int fields = MHD_get_connection_values(connection, MHD_HEADER_KIND, nullptr, nullptr);
    if (headBytes <= server.MaxRequestBytes() && fields <= static_cast<int>(kMaxHeaderFields)) return 0;
    return exchange.target.size() > server.MaxRequestBytes() / 2 ? 414 : 431;
}

// The client a trusted proxy forwards this request for; empty for a request
// from any other peer, whatever it says.
std::string ForwardedFor(const HttpServer& server, MHD_Connection* connection) {
    if (server.Proxies().Empty() || !server.Proxies().Contains(PeerAddress(connection))) return "";
    std::vector<std::string_view> values;
    MHD_get_connection_values(
        connection, MHD_HEADER_KIND,
        [](void* cls, MHD_ValueKind, const char* key, const char* value) {
            if (value && ::strcasecmp(key, "X-Forwarded-For") == 0) {
                static_cast<std::vector<std::string_view>*>(cls)->emplace_back(value);
            }
            return MHD_YES;
        },
        &values);
    return ForwardedClient(values);
}

MHD_Result Serve(const HttpServer& server, MHD_Connection* connection, const char* method, const char* version,
                 std::size_t* uploadSize, Exchange& exchange) {
    if (exchange.status != 0) {  // already answered; drop whatever body follows
        *uploadSize = 0;
        return MHD_YES;
    }
    exchange.method = method;
    if (!exchange.headersSeen) {
        if (const int status = HeadOverLimit(server, connection, exchange)) {
            const char* reason = status == 414 ? "URI Too Long" : "Request Header Fields Too Large";
            return Queue(server, connection, exchange, {status, StatusPage(status, reason)}, true);
        }
    }
    if (!exchange.headersSeen &&
        (AmbiguousLength(connection) || TargetHeldNul(exchange, version, server.MaxRequestBytes()))) {
        // Queued at once: the library then closes the connection, and what
        // follows is never read as a request.
        return Queue(server, connection, exchange, {400, StatusPage(400, "Bad Request")}, true);
    }
    // A response queued on the first call, before the library has looked for a
    // body, makes it close the connection: answer on the second call instead.
    const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    const bool hasBody = (length && std::strcmp(length, "0") != 0) ||
                         MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING);
    if (!exchange.headersSeen) {
        exchange.forwardedFor = ForwardedFor(server, connection);
        if (auto* entry = GuardEntry(connection)) {
            server.Guard().HeadComplete(entry);
            if (!exchange.forwardedFor.empty()) server.Guard().Forwarded(entry, exchange.forwardedFor);
        }
    }
    if (!exchange.headersSeen && !hasBody) {
        exchange.headersSeen = true;
        return MHD_YES;
    }
    if (hasBody) {
        return Queue(server, connection, exchange, {413, StatusPage(413, "Payload Too Large")}, true);
    }
    // The lookup statistics count terminals by address: the client a trusted
    // proxy forwarded, else the one the guard keeps for the connection.
    std::string_view client = exchange.forwardedFor;
    if (client.empty() && server.Service().CountsLookups()) {
        if (const ConnectionGuard::Entry* entry = GuardEntry(connection)) client = ConnectionGuard::AddressOf(*entry);
    }
    const Answer answer = server.Service().Respond(method, exchange.target, client);
    if (answer.closeUnanswered) return CloseUnanswered(server, connection, exchange, answer.error);
    if (!answer.error.empty()) LogFailure(server.Log(), connection, answer.error);
    if (IsPriceRequest(exchange) && server.PriceFaults().Answered()) {
        LogFailure(server.Log(), connection, "price requests are answered again");
    }
    return Queue(server, connection, exchange, answer, false);
}

MHD_Result OnRequest(void* cls, MHD_Connection* connection, const char*, const char* method, const char* version,
                     const char*, std::size_t* uploadSize, void** context) noexcept {
    const auto& server = *static_cast<const HttpServer*>(cls);
    auto* exchange = static_cast<Exchange*>(*context);
    if (!exchange) return MHD_NO;
    try {
        return Serve(server, connection, method, version, uploadSize, *exchange);
    } catch (...) {
        // Out of memory or a fault in one request: a price request is closed
        // unanswered; another is answered 500 and its connection closed; when
        // even that fails, the connection is just closed.
        if (exchange->status != 0) return MHD_NO;
        try {
            if (IsPriceRequest(*exchange)) return CloseUnanswered(server, connection, *exchange, FaultText());
            return Queue(server, connection, *exchange, {500, StatusPage(500, "Internal Server Error")}, true);
        } catch (...) {
            return MHD_NO;
        }
    }
}

}  // namespace

void RaiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

HttpServer::HttpServer(const PriceService& service, UniqueFd listenFd, const HttpOptions& options)
    : service_(service),
      maxRequestBytes_(options.maxRequestBytes),
      logRequests_(options.accessLog),
      proxies_(options.trustedProxies),
      log_(std::make_unique<AccessLog>(STDERR_FILENO,
                                       AccessLog::Limits{.linesPerSecondPerAddress = options.logLinesPerSecond})),
      guard_(std::make_unique<ConnectionGuard>(ConnectionGuard::Limits{
          std::chrono::seconds(options.headTimeoutSeconds), std::chrono::seconds(options.idleTimeoutSeconds),
          options.maxConnections, options.perAddressLimit})),
      listenFd_(std::move(listenFd)) {
    // The library's own limit stays above the guard's, so that new clients
    // are always accepted and the guard chooses whom to close; at the
    // library's limit they would wait unanswered in the kernel's queue. The
    // library's limit per address is not used either: it closes the newcomer,
    // which leaves a terminal behind a busy address unanswered.
    const unsigned libraryLimit = options.maxConnections * 2 + 64;
    // Room for a head at the server's bound (16 KiB), its header fields parsed
    // and the answer's headers; beyond it the library answers 414 or 431
    // itself. 32 KiB is also the largest block the library takes with malloc:
    // a larger one it maps and unmaps for every connection, which cost four
    // times the requests a second with a connection per request.
    const std::size_t connectionMemory = 32 * 1024;
    daemon_ = MHD_start_daemon(
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC, 0, nullptr, nullptr, &OnRequest, this,
        MHD_OPTION_LISTEN_SOCKET, static_cast<MHD_socket>(listenFd_.Get()), MHD_OPTION_THREAD_POOL_SIZE,
        static_cast<unsigned>(options.threads), MHD_OPTION_CONNECTION_TIMEOUT,
        static_cast<unsigned>(options.idleTimeoutSeconds), MHD_OPTION_CONNECTION_MEMORY_LIMIT, connectionMemory,
        MHD_OPTION_CONNECTION_MEMORY_INCREMENT, std::size_t{4096}, MHD_OPTION_CONNECTION_LIMIT, libraryLimit,
        MHD_OPTION_URI_LOG_CALLBACK, &OnRequestLine, this, MHD_OPTION_NOTIFY_COMPLETED, &OnCompleted, this,
        MHD_OPTION_NOTIFY_CONNECTION, &OnConnection, this, MHD_OPTION_END);
    if (!daemon_) throw ListenError("cannot start the HTTP server");
}

HttpServer::~HttpServer() {
    // Stop: no new connections, but the requests that have arrived are
    // answered. Terminals go on connecting while the server stops; with new
    // handshakes refused, the kernel's queue of completed connections
    // empties as the library takes them, and the handshakes under way when
    // the filter came complete within a round trip. Once the queue has stayed
    // empty a while (or after a bound, for a peer that never completes its
    // own), closing the socket resets nobody.
    //
    // The library keeps accepting until it stops: its own way to stop
    // accepting first (MHD_quiesce_daemon) races with its threads' epoll
    // loops, and a lost race aborts the process (libmicrohttpd 0.9.75).
    guard_->BeginStop();
    if (RefuseNewHandshakes(listenFd_.Get())) {
        constexpr auto kQuiet = std::chrono::milliseconds(100);
        const auto bound = Clock::now() + std::chrono::seconds(2);
        for (auto lastQueued = Clock::now(); Clock::now() - lastQueued < kQuiet && Clock::now() < bound;) {
            // A listening socket is readable while its queue is not empty.
            pollfd queue{listenFd_.Get(), POLLIN, 0};
            if (::poll(&queue, 1, 0) > 0) lastQueued = Clock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    guard_->WaitForRequestsInFlight(std::chrono::seconds(1), std::chrono::seconds(10));
    static_cast<void>(listenFd_.Release());  // the library closes it as it stops
    MHD_stop_daemon(daemon_);
}

}  // namespace prelume::server
