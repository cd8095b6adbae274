// Name resolution and connection set-up that take their time, on this machine
// alone: a host name that resolves to 127.0.0.1 only after a delay, and a
// loopback port whose connections are never established.
//
// Linked into a test program, slow_network.cpp puts its own getaddrinfo in
// front of the C library's: names made by SlowName wait, then resolve as
// "127.0.0.1" does; every other name goes straight to the C library.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace prelume::test {

// A host name that resolves to 127.0.0.1 after `delay`.
std::string SlowName(std::chrono::milliseconds delay);

// A TCP port on 127.0.0.1 that takes no connection: its listener's accept
// queue is full, so the kernel drops each new connection request and the
// client waits as for a host that does not answer.
class UnansweredPort {
public:
    // Throws std::runtime_error when the sockets cannot be set up.
    UnansweredPort();
    ~UnansweredPort();
    UnansweredPort(const UnansweredPort&) = delete;
    UnansweredPort& operator=(const UnansweredPort&) = delete;

    std::string PortText() const { return std::to_string(port_); }

private:
    int listener_ = -1;
    int queued_ = -1;  // the connection that fills the queue
    std::uint16_t port_ = 0;
};

}  // namespace prelume::test
