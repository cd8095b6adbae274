// Keeps one client from holding the server's connections: every request head
// must arrive whole within a deadline, however slowly its bytes drip, and a
// new connection beyond the limit (of all connections, or of those from its
// address) closes the oldest one that has not sent a whole request, or that
// no longer reads its answer, instead of being refused or queueing in the
// kernel.
//
// The HTTP library's own time-out restarts on every byte, so this guard keeps
// its own clock per connection and shuts the socket down when the deadline
// passes; the library then sees the end of the stream and closes it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

namespace prelume::server {

class ConnectionGuard {
public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        std::chrono::milliseconds headTimeout{5000};   // from opening, or from the end of the previous answer
        std::chrono::milliseconds idleTimeout{10000};  // added for the next head of a keep-alive connection
        std::size_t maxConnections = 1000;
        std::size_t maxPerAddress = 100;  // open connections from one client address
        // A connection whose request arrived whole this long ago and whose
        // answer is still not all sent does not read it: it may be closed
        // for a newcomer.
        std::chrono::milliseconds stalledAnswer{1000};
    };

    struct Entry;  // one open connection

    explicit ConnectionGuard(const Limits& limits);
    ~ConnectionGuard();
    ConnectionGuard(const ConnectionGuard&) = delete;
    ConnectionGuard& operator=(const ConnectionGuard&) = delete;

    // A connection on socket `fd` from `address` was accepted. Beyond a limit,
    // the oldest connection (of that address, for its limit) that is waiting
    // for its head, else the oldest whose answer stalled, is shut down; this
    // one when there is none. A connection from a trusted proxy (`proxy`)
    // is held to the limit of all connections only, not to its address's:
    // its requests count for the client address the proxy forwards.
    Entry* Opened(int fd, const std::string& address, bool proxy = false);
    // The client address `entry` was opened with.
    static std::string_view AddressOf(const Entry& entry);
    void RequestLineSeen(Entry* entry);
    void HeadComplete(Entry* entry);
    // A trusted proxy's connection carries a request of `client`: it counts
    // for that address until the request is answered, and beyond the
    // address's limit the oldest other connection counted for it whose answer
    // stalled is shut down. Between requests it counts for nobody: the proxy
    // holds it, not the client.
    void Forwarded(Entry* entry, const std::string& client);
    void Answered(Entry* entry);  // the next head's deadline starts now
    void Closed(Entry* entry);    // before the library closes the socket

    // Stopping: waits until no connection has a request under way and every
    // connection not yet answered has had `grace` to send its request, or
    // until `limit`; idle keep-alive connections do not hold the stop up.
    void BeginStop();
    bool Stopping() const;
    void WaitForRequestsInFlight(std::chrono::milliseconds grace, std::chrono::milliseconds limit);

private:
    void Watch();
    void Uncount(Entry& entry);   // no longer among the live ones; under mutex_
    void ShutDown(Entry& entry);  // under mutex_
    void Forget(Entry& entry);    // no longer counted for its address; under mutex_
    // Whom a newcomer beyond a limit closes: among the connections from
    // `address` (all when null). Under mutex_.
    Entry& Victim(Entry& newcomer, const std::string* address, Clock::time_point now);

    Limits limits_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::list<Entry> entries_;  // oldest first
    std::size_t live_ = 0;      // entries not shut down: counted, not recounted for each connection
    std::unordered_map<std::string, std::size_t> liveByAddress_;  // the same per client address (not proxies)
    bool stopWatching_ = false;
    bool stopping_ = false;
    std::thread watchdog_;
};

}  // namespace prelume::server
