// The HTTP side of the server, on libmicrohttpd: a pool of threads each with
// its own epoll loop, so that idle keep-alive connections and slow clients
// cost a socket, not a thread.
#pragma once

#include "common/unique_fd.h"
#include "server/http/access_log.h"
#include "server/http/connection_guard.h"
#include "server/http/fault_episode.h"
#include "server/http/trusted_proxy.h"
#include "server/pages/price_service.h"

#include <cstddef>
#include <memory>

struct MHD_Daemon;

namespace prelume::server {

// Header fields a request may carry; more are answered 431.
inline constexpr std::size_t kMaxHeaderFields = 100;

struct HttpOptions {
    unsigned threads = 4;
    unsigned idleTimeoutSeconds = 10;         // a connection silent this long is closed
    unsigned headTimeoutSeconds = 5;          // a request line and headers must arrive whole within this
    std::size_t maxRequestBytes = 16 * 1024;  // request line and headers together
    unsigned maxConnections = 1000;           // beyond it, the oldest connection still without a request goes
    unsigned perAddressLimit = 100;           // from one client address; one more closes the oldest of them
                                              // that has not sent its request or does not read its answer
    bool accessLog = true;                    // one line per request on standard error
    unsigned logLinesPerSecond = 100;         // access log lines a second from one client address
    // Reverse proxies: not held to perAddressLimit; the client address they
    // forward (X-Forwarded-For) is logged and counted instead of theirs.
    TrustedProxies trustedProxies;
};

// Raises the soft limit of open files to the hard limit: every connection is one.
void RaiseOpenFileLimit();

class HttpServer {
public:
    // Serves on the listening socket `listenFd` until destroyed. Throws ListenError.
    HttpServer(const PriceService& service, UniqueFd listenFd, const HttpOptions& options);
    ~HttpServer();  // stops accepting, answers the requests that have arrived, closes everything

    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    const PriceService& Service() const { return service_; }
    AccessLog& Log() const { return *log_; }  // request lines, and failures met while serving
    bool LogRequests() const { return logRequests_; }
    ConnectionGuard& Guard() const { return *guard_; }
    std::size_t MaxRequestBytes() const { return maxRequestBytes_; }
    FaultEpisode& PriceFaults() const { return priceFaults_; }  // logged once per run of failures
    const TrustedProxies& Proxies() const { return proxies_; }

private:
    const PriceService& service_;
    std::size_t maxRequestBytes_;
    bool logRequests_;
    TrustedProxies proxies_;
    std::unique_ptr<AccessLog> log_;  // outlives the library's threads
    std::unique_ptr<ConnectionGuard> guard_;
    mutable FaultEpisode priceFaults_;
    UniqueFd listenFd_;  // the library's while it runs; closed after the last requests are answered
    MHD_Daemon* daemon_ = nullptr;
};

}  // namespace prelume::server
