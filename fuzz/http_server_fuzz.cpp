// The whole HTTP side of the price server (libmicrohttpd and our callbacks:
// framing checks, head bound, connection guard, access log) fed raw request
// bytes over loopback: the server runs inside this process on 127.0.0.1, each
// input is sent on a new connection, followed by the end of the stream.
// Checked: no crash, every answer starts with a well-formed status line with a
// status the server is known to give, and the server still answers a normal
// query within 5 s now and then.
#include "common/unique_fd.h"
#include "fuzz/memory_catalogue.h"
#include "server/http/http_server.h"
#include "server/pages/price_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

struct Server {
    fuzzref::MemoryCatalogue catalogue;
    prelume::server::PriceService service{catalogue, ','};
    int port = 0;
    prelume::server::HttpServer* http = nullptr;

    Server() {
        catalogue.Load(prelume::server::LoadMode::kReplace, {"demo", "fuzz"},
                       [](const prelume::server::Catalogue::Put& put) {
                           put({"7899567248924", "ARROZ TIPO 1 5KG", "Varejo", 2490, "Atacado", 2250});
                           put({"1", "P\u00e3o de queijo", "Unidade", 150, "", std::nullopt});
                       });
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        Check(::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(fd, 128) == 0 &&
              ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0);
        port = ntohs(address.sin_port);
        prelume::server::HttpOptions options;
        options.threads = 2;
        options.headTimeoutSeconds = 1;
        options.idleTimeoutSeconds = 1;
        options.accessLog = false;
        http = new prelume::server::HttpServer(service, prelume::UniqueFd(fd), options);  // lives until exit
    }
};

Server& TheServer() {
    static Server* server = new Server;
    return *server;
}

// Sends `bytes`, ends the stream, and reads what comes back: until the server
// closes, or until it has been quiet for a moment once answers came, or for
// `patience` before any. The library notices the end of a stream only now and
// then (an unfinished head waits for the idle time-out), so waiting for the
// close would make each input cost a second; the deadlines themselves are
// checked by the process tests.
std::string Exchange(int port, std::string_view bytes, std::chrono::milliseconds patience) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A connect can fail for a moment when the machine runs short of ports
    // (the server's side holds thousands of closed connections in TIME_WAIT);
    // a server that stopped listening still fails the check after 5 s.
    int fd = -1;
    for (int attempt = 0;; ++attempt) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        Check(fd >= 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) break;
        const int error = errno;
        ::close(fd);
        if (attempt == 500) {
            std::fprintf(stderr, "http_server_fuzz: connect: %s\n", std::strerror(error));
            Check(false);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;  // the server may close early (a refused head)
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    std::string received;
    while (true) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, received.empty() ? static_cast<int>(patience.count()) : 1) <= 0) break;
        char buffer[65536];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        received.append(buffer, static_cast<std::size_t>(n));
    }
    const linger reset{1, 0};  // no TIME_WAIT: thousands of inputs a second would use up the ports
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
    return received;
}

bool KnownStatus(int status) {
    switch (status) {
        case 100:  // the library's interim answer to "Expect: 100-continue"
        case 200:
        case 400:
        case 404:
        case 405:
        case 413:
        case 414:
        case 431:
        case 505: return true;
        default: return false;
    }
}

// Every status line in `received` (each answer starts with one).
void CheckAnswers(const std::string& received) {
    if (received.empty()) return;  // closed without an answer (a line that is not HTTP)
    Check(received.starts_with("HTTP/1."));
    for (std::size_t at = 0; (at = received.find("HTTP/1.", at)) != std::string::npos; at += 7) {
        if (at != 0 && received.compare(at - 2, 2, "\r\n") != 0) continue;  // inside a body
        if (received.size() < at + 12) break;                               // cut at the quiet moment
        Check(received[at + 8] == ' ');
        const int status = std::atoi(received.c_str() + at + 9);
        Check(KnownStatus(status));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 65536) return 0;
    static unsigned runs = 0;
    Server& server = TheServer();
    CheckAnswers(Exchange(server.port, std::string_view(reinterpret_cast<const char*>(data), size),
                          std::chrono::milliseconds(2)));
    if (++runs % 256 == 0) {
        const std::string normal =
            Exchange(server.port, "GET /barcode?param=7899567248924 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
                     std::chrono::seconds(5));
        Check(normal.starts_with("HTTP/1.1 200 ") && normal.find("24,90") != std::string::npos);
    }
    return 0;
}
