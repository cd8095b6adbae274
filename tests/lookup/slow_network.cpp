/*
 * Makes a slow name lookup and a connection that is never accepted, for testing time limits.
 * SlowName and getaddrinfo share kSlowSuffix: one writes the delay in front of it, the other reads
 * it back and sleeps in the calling thread. UnansweredPort keeps two sockets open for its whole
 * life, since closing either would end the full queue.
 */
#include "tests/lookup/slow_network.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace {

constexpr std::string_view kSlowSuffix = ".slow-name.test";

using GetAddrInfo = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

}  // namespace

// "<milliseconds>.slow-name.test" waits that long, then resolves 127.0.0.1.
extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
    // RTLD_NEXT finds the definition after this one in the search order; calling getaddrinfo by
    // name would come back here without end.
    static const auto next = reinterpret_cast<GetAddrInfo>(dlsym(RTLD_NEXT, "getaddrinfo"));
    if (node != nullptr) {
        const std::string_view name(node);
        if (name.size() > kSlowSuffix.size() && name.ends_with(kSlowSuffix)) {
            // atol stops at the first character that is no digit, so "250.slow-name.test" sleeps
            // for 250 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(node)));
            node = "127.0.0.1";
        }
    }
    return next(node, service, hints, result);
}

namespace prelume::test {

std::string SlowName(std::chrono::milliseconds delay) {
    return std::to_string(delay.count()) + std::string(kSlowSuffix);
}

UnansweredPort::UnansweredPort() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A backlog of 0 holds one connection that is not yet accepted; the one
    // made here fills it, and nothing is ever accepted.
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 0) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // Copied first, because close may change errno. The sockets are closed by hand, as the
        // destructor does not run when a constructor throws.
        const std::string reason = std::strerror(errno);
        if (listener_ >= 0) close(listener_);
        throw std::runtime_error("cannot listen on 127.0.0.1: " + reason);
    }
    // bind was given port 0, so the kernel chose one, and getsockname wrote it into address, which
    // connect uses next.
    port_ = ntohs(address.sin_port);
    queued_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (queued_ < 0 || connect(queued_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const std::string reason = std::strerror(errno);
        if (queued_ >= 0) close(queued_);
        close(listener_);
        throw std::runtime_error("cannot fill the accept queue: " + reason);
    }
}

UnansweredPort::~UnansweredPort() {
    close(queued_);
    close(listener_);
}

}  // namespace prelume::test
