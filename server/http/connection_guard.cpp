#include "server/http/connection_guard.h"

#include <sys/socket.h>

#include <algorithm>

namespace prelume::server {

struct ConnectionGuard::Entry {
    int fd = -1;
    Clock::time_point opened;
    Clock::time_point headDeadline;
    bool waitingForHead = true;
    bool inRequest = false;  // from the request line to the end of its answer
    unsigned answers = 0;
    bool shut = false;
    std::list<Entry>::iterator self;
};

ConnectionGuard::ConnectionGuard(const Limits& limits) : limits_(limits), watchdog_([this] { Watch(); }) {}

ConnectionGuard::~ConnectionGuard() {
    {
        std::lock_guard lock(mutex_);
        stopWatching_ = true;
    }
    wake_.notify_all();
    watchdog_.join();
}

void ConnectionGuard::ShutDown(Entry& entry) {
    if (entry.shut) return;
    entry.shut = true;
    --live_;
    // The library owns the socket and closes it when it reads the end.
    ::shutdown(entry.fd, SHUT_RDWR);
}

ConnectionGuard::Entry* ConnectionGuard::Opened(int fd) {
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    if (stopping_) ++openedSinceStop_;
    Entry& entry = entries_.emplace_back();
    entry.fd = fd;
    entry.opened = now;
    entry.headDeadline = now + limits_.headTimeout;
    entry.self = std::prev(entries_.end());
    // Over the limit, the oldest waiting for its head is near the front: the
    // ones before it are shut (and leave the list when the library closes
    // them) or busy with a request.
    if (++live_ > limits_.maxConnections) {
        auto oldest = std::find_if(entries_.begin(), entries_.end(),
                                   [](const Entry& e) { return !e.shut && e.waitingForHead && !e.inRequest; });
        if (oldest == entries_.end()) {
            oldest = std::find_if(entries_.begin(), entries_.end(),
                                  [](const Entry& e) { return !e.shut && e.waitingForHead; });
        }
        ShutDown(oldest == entries_.end() || oldest == entry.self ? entry : *oldest);
    }
    return &entry;
}

void ConnectionGuard::RequestLineSeen(Entry* entry) {
    std::lock_guard lock(mutex_);
    entry->inRequest = true;
}

void ConnectionGuard::HeadComplete(Entry* entry) {
    std::lock_guard lock(mutex_);
    entry->waitingForHead = false;
    entry->inRequest = true;
}

void ConnectionGuard::Answered(Entry* entry) {
    std::lock_guard lock(mutex_);
    entry->waitingForHead = true;
    entry->inRequest = false;
    ++entry->answers;
    entry->headDeadline = Clock::now() + limits_.idleTimeout + limits_.headTimeout;
}

void ConnectionGuard::Closed(Entry* entry) {
    std::lock_guard lock(mutex_);
    if (!entry->shut) --live_;
    entries_.erase(entry->self);
}

void ConnectionGuard::BeginStop() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
}

bool ConnectionGuard::Stopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

void ConnectionGuard::WaitForRequestsInFlight(std::chrono::milliseconds grace, std::chrono::milliseconds limit,
                                              const std::function<std::size_t()>& handOver) {
    const auto start = Clock::now();
    std::size_t handedOver = 0;
    while (Clock::now() - start < limit) {
        handedOver += handOver();
        {
            std::lock_guard lock(mutex_);
            const bool graceOver = Clock::now() - start >= grace;
            const bool busy =
                openedSinceStop_ < handedOver || std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
                    return !e.shut && (e.inRequest || (e.answers == 0 && !graceOver));
                });
            if (!busy) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void ConnectionGuard::Watch() {
    const auto period = std::clamp<std::chrono::milliseconds>(limits_.headTimeout / 10, std::chrono::milliseconds(10),
                                                              std::chrono::milliseconds(250));
    std::unique_lock lock(mutex_);
    while (!stopWatching_) {
        wake_.wait_for(lock, period);
        const auto now = Clock::now();
        for (Entry& entry : entries_) {
            if (entry.waitingForHead && now > entry.headDeadline) ShutDown(entry);
        }
    }
}

}  // namespace prelume::server
