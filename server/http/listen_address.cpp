/*
 * Turns "ADDR:PORT" text into a host and port, and those into a bound, listening, non-blocking TCP
 * socket. Parsing checks only the shape of the host; whether it names a usable address is found
 * out when getaddrinfo resolves it at opening. Bad text gives an empty result, while a failure to
 * open throws ListenError with the address in its message. The address returned with the socket is
 * read back from the kernel, so a request for port 0 reports the port that was picked.
 */
#include "server/http/listen_address.h"

#include "server/base/error.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace prelume::server {

namespace {

constexpr int kBacklog = 1024;

std::string Describe(const sockaddr* sa) {
    char host[INET6_ADDRSTRLEN] = "?";
    std::uint16_t port = 0;
    if (sa->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
        inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
        port = ntohs(in->sin_port);
        return std::string(host) + ":" + std::to_string(port);
    }
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
    port = ntohs(in6->sin6_port);
    return "[" + std::string(host) + "]:" + std::to_string(port);
}

}  // namespace

std::optional<ListenAddress> ParseListenAddress(std::string_view text) {
    // The last colon splits the text: "[::1]:8080" gives the host "[::1]" and the port "8080". A
    // text that starts with its only colon has no host and is refused.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string_view host = text.substr(0, colon);
    const std::string_view port = text.substr(colon + 1);
    if (host.front() == '[') {
        // Three characters is the least that leaves something between the brackets, so "[]" is
        // refused.
        if (host.size() < 3 || host.back() != ']') return std::nullopt;
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string_view::npos) {
        return std::nullopt;  // an IPv6 address needs its brackets
    }
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    // from_chars stops at the first character that is not a digit, so "80x" parses as 80 but fails
    // the check of `end`. The value is wider than a port, so 65536 is refused here, not wrapped to
    // 0 by the cast below.
    if (port.empty() || error != std::errc() || end != port.data() + port.size() || value > 65535) {
        return std::nullopt;
    }
    return ListenAddress{std::string(host), static_cast<std::uint16_t>(value)};
}

ListeningSocket OpenListeningSocket(const ListenAddress& address) {
    const std::string shown = (address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host) +
                              ":" + std::to_string(address.port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(address.port);
    if (const int rc = getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found); rc != 0) {
        throw ListenError("cannot listen on " + shown + ": " + gai_strerror(rc));
    }
    // Only the first address found is used, even when a host name has several.
    UniqueFd fd(::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, found->ai_protocol));
    if (!fd) {
        freeaddrinfo(found);
        throw ListenError("cannot listen on " + shown + ": " + std::strerror(errno));
    }
    // Lets a restarted server bind while connections of the previous run are still in TIME_WAIT.
    const int on = 1;
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const int bound = ::bind(fd.Get(), found->ai_addr, found->ai_addrlen);
    freeaddrinfo(found);
    if (bound != 0 || ::listen(fd.Get(), kBacklog) != 0) {
        // Saved first, since building the message may change errno.
        const int error = errno;
        if (error == EADDRINUSE) throw ListenError(shown + " is already in use (is another server running there?)");
        throw ListenError("cannot listen on " + shown + ": " + std::strerror(error));
    }
    sockaddr_storage actual{};
    socklen_t length = sizeof actual;
    ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&actual), &length);
    return {std::move(fd), Describe(reinterpret_cast<const sockaddr*>(&actual))};
}

}  // namespace prelume::server
