// The HTTP side of the server, on libmicrohttpd: a pool of threads each with
// its own epoll loop, so that idle keep-alive connections and slow clients
// cost a socket, not a thread.
#pragma once

#include "common/unique_fd.h"
#include "server/price_service.h"

#include <cstddef>

struct MHD_Daemon;

namespace prelume::server {

struct HttpOptions {
    unsigned threads = 4;
    unsigned idleTimeoutSeconds = 10;         // a connection silent this long is closed
    std::size_t maxRequestBytes = 16 * 1024;  // request line and headers together
    unsigned maxConnections = 1000;
    bool accessLog = true;  // one line per request on standard error
};

class HttpServer {
public:
    // Serves on the listening socket `listenFd` until destroyed. Throws ListenError.
    HttpServer(const PriceService& service, UniqueFd listenFd, const HttpOptions& options);
    ~HttpServer();  // stops accepting, lets running requests finish, closes everything

    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    const PriceService& Service() const { return service_; }
    bool AccessLog() const { return accessLog_; }

private:
    const PriceService& service_;
    bool accessLog_;
    UniqueFd listenFd_;  // the daemon's while it runs; closed after it stops
    MHD_Daemon* daemon_ = nullptr;
};

}  // namespace prelume::server
