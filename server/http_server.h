// The HTTP side of the server, on libmicrohttpd: a pool of threads each with
// its own epoll loop, so that idle keep-alive connections and slow clients
// cost a socket, not a thread.
#pragma once

#include "server/price_service.h"

#include <cstddef>

struct MHD_Daemon;

namespace prelume::server {

struct HttpOptions {
    unsigned threads = 4;
    unsigned idle_timeout_seconds = 10;  // a connection silent this long is closed
    std::size_t max_request_bytes = 16 * 1024;  // request line and headers together
    unsigned max_connections = 1000;
    bool access_log = true;  // one line per request on standard error
};

class HttpServer {
public:
    // Serves on `listen_fd` (taken over) until destroyed. Throws std::runtime_error.
    HttpServer(const PriceService& service, int listen_fd, const HttpOptions& options);
    ~HttpServer();  // stops accepting, lets running requests finish, closes everything

    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    const PriceService& service() const { return service_; }
    bool access_log() const { return access_log_; }

private:
    const PriceService& service_;
    bool access_log_;
    MHD_Daemon* daemon_ = nullptr;
};

}  // namespace prelume::server
