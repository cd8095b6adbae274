// Keeps one client from holding the server's connections: every request head
// must arrive whole within a deadline, however slowly its bytes drip, and a
// new connection beyond the limit closes the oldest one still waiting for its
// head instead of queueing in the kernel.
//
// The HTTP library's own time-out restarts on every byte, so this guard keeps
// its own clock per connection and shuts the socket down when the deadline
// passes; the library then sees the end of the stream and closes it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace prelume::server {

class ConnectionGuard {
public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        std::chrono::milliseconds headTimeout{5000};   // from opening, or from the end of the previous answer
        std::chrono::milliseconds idleTimeout{10000};  // added for the next head of a keep-alive connection
        std::size_t maxConnections = 1000;
    };

    struct Entry;  // one open connection

    explicit ConnectionGuard(const Limits& limits);
    ~ConnectionGuard();
    ConnectionGuard(const ConnectionGuard&) = delete;
    ConnectionGuard& operator=(const ConnectionGuard&) = delete;

    // A connection on socket `fd` was accepted. Beyond the limit, the oldest
    // connection still waiting for its head is shut down (this one when none).
    Entry* Opened(int fd);
    void RequestLineSeen(Entry* entry);
    void HeadComplete(Entry* entry);
    void Answered(Entry* entry);  // the next head's deadline starts now
    void Closed(Entry* entry);    // before the library closes the socket

    // Stopping: waits until no connection has a request under way and every
    // connection not yet answered has had `grace` to send its request, or
    // until `limit`; idle keep-alive connections do not hold the stop up.
    // `handOver` runs on every round of the wait and returns how many
    // connections it gave to the library; the wait also lasts until each of
    // them has been opened here (the library opens them on its own threads).
    void BeginStop();
    bool Stopping() const;
    void WaitForRequestsInFlight(std::chrono::milliseconds grace, std::chrono::milliseconds limit,
                                 const std::function<std::size_t()>& handOver);

private:
    void Watch();
    void ShutDown(Entry& entry);  // under mutex_

    Limits limits_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::list<Entry> entries_;  // oldest first
    std::size_t live_ = 0;      // entries not shut down: counted, not recounted for each connection
    bool stopWatching_ = false;
    bool stopping_ = false;
    std::size_t openedSinceStop_ = 0;
    std::thread watchdog_;
};

}  // namespace prelume::server
