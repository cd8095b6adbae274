/*
 * Speaks just enough HTTP over a blocking socket to send arbitrary bytes and read responses back.
 * Receive takes one response at a time out of `pending_`, and bytes beyond it stay there for the
 * next call, so several responses can follow each other on one connection. Get and SendRaw open a
 * connection for a single exchange.
 */
#include "tests/support/http_client.h"

#include "common/ascii.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace prelume::test {

Connection::Connection(int port, const char* source) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    // Binding before connecting fixes the address the server sees; the port stays 0, so the kernel
    // picks one.
    if (fd_ < 0 || ::inet_pton(AF_INET, source, &from.sin_addr) != 1 ||
        ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
        if (fd_ >= 0) ::close(fd_);
        throw std::runtime_error(std::string("cannot open a socket from ") + source);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        throw std::runtime_error("cannot connect to port " + std::to_string(port));
    }
}

Connection::~Connection() { ::close(fd_); }

bool Connection::Send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would
        // end the test program. send may take only part of the bytes, hence the loop.
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

HttpResponse Connection::Receive(std::chrono::milliseconds timeout, bool headRequest) {
    // One deadline covers head and body together, so a peer sending a byte at a time cannot
    // stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    HttpResponse response;
    auto readMore = [&] {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char buffer[65536];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        pending_.append(buffer, static_cast<std::size_t>(n));
        return true;
    };
    std::size_t headEnd;
    while ((headEnd = pending_.find("\r\n\r\n")) == std::string::npos) {
        // Status stays 0 for a time-out as well as for a close.
        if (!readMore()) return response;
    }
    const std::string head = pending_.substr(0, headEnd);
    pending_.erase(0, headEnd + 4);
    const auto firstSpace = head.find(' ');
    // In "HTTP/1.1 200 OK" the first space is at 8, so the three characters from 9 on are "200".
    response.status = std::stoi(head.substr(firstSpace + 1, 3));
    std::size_t lineStart = head.find("\r\n");
    while (lineStart != std::string::npos) {
        lineStart += 2;
        const auto lineEnd = head.find("\r\n", lineStart);
        const std::string line = head.substr(lineStart, lineEnd - lineStart);
        const auto colon = line.find(':');
        if (colon != std::string::npos) {
            // Lower-case names let content-length be found below however the server spells it; a
            // repeated header keeps its last value.
            response.headers[LowerAscii(line.substr(0, colon))] = line.substr(line.find_first_not_of(' ', colon + 1));
        }
        lineStart = lineEnd;
    }
    const auto length = response.headers.find("content-length");
    // A response to HEAD announces a length that never arrives, and waiting for it would use up
    // the whole time-out.
    const std::size_t bodySize = headRequest || length == response.headers.end() ? 0 : std::stoul(length->second);
    while (pending_.size() < bodySize) {
        // A body cut short is still returned with its status, so a test can compare its size with
        // the header.
        if (!readMore()) break;
    }
    response.body = pending_.substr(0, bodySize);
    pending_.erase(0, std::min(bodySize, pending_.size()));
    return response;
}

bool Connection::ClosedWithin(std::chrono::milliseconds timeout) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    char buffer[4096];
    // Data that arrives counts as still open and is thrown away rather than kept in `pending_`. An
    // orderly close gives 0 and a reset -1.
    return ::recv(fd_, buffer, sizeof buffer, 0) <= 0;
}

HttpResponse Get(int port, const std::string& target) {
    Connection connection(port);
    connection.Send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    return connection.Receive();
}

HttpResponse SendRaw(int port, const std::string& bytes) {
    Connection connection(port);
    // The result is ignored because a server may answer and close before it has taken all the
    // bytes.
    connection.Send(bytes);
    return connection.Receive();
}

}  // namespace prelume::test
