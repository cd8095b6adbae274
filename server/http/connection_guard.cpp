#include "server/http/connection_guard.h"

#include <sys/socket.h>

#include <algorithm>

namespace prelume::server {

struct ConnectionGuard::Entry {
    int fd = -1;
    std::string address;  // what the per-address limit counts it for; empty: nothing (a proxy's, between requests)
    Clock::time_point opened;
    Clock::time_point headCompleted;
    Clock::time_point headDeadline;
    bool waitingForHead = true;
    bool inRequest = false;  // from the request line to the end of its answer
    unsigned answers = 0;
    bool shut = false;
    bool proxy = false;  // a trusted proxy's: counted for the client of its request only
    std::list<Entry>::iterator self;
};

std::string_view ConnectionGuard::AddressOf(const Entry& entry) { return entry.address; }

ConnectionGuard::ConnectionGuard(const Limits& limits) : limits_(limits), watchdog_([this] { Watch(); }) {}

ConnectionGuard::~ConnectionGuard() {
    {
        std::lock_guard lock(mutex_);
        stopWatching_ = true;
    }
    wake_.notify_all();
    watchdog_.join();
}

void ConnectionGuard::Uncount(Entry& entry) {
    if (entry.shut) return;
    entry.shut = true;
    --live_;
    Forget(entry);
}

void ConnectionGuard::ShutDown(Entry& entry) {
    if (entry.shut) return;
    Uncount(entry);
    // The library owns the socket and closes it when it reads the end.
    ::shutdown(entry.fd, SHUT_RDWR);
}

ConnectionGuard::Entry* ConnectionGuard::Opened(int fd, const std::string& address, bool proxy) {
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    Entry& entry = entries_.emplace_back();
    entry.fd = fd;
    entry.proxy = proxy;
    if (!proxy) entry.address = address;
    entry.opened = now;
    entry.headDeadline = now + limits_.headTimeout;
    entry.self = std::prev(entries_.end());
    ++live_;
    // Over the address's limit, a connection of that address goes (which is
    // also one fewer in all); else over the limit of all, any one.
    if (!proxy && ++liveByAddress_[address] > limits_.maxPerAddress) {
        ShutDown(Victim(entry, &address, now));
    } else if (live_ > limits_.maxConnections) {
        ShutDown(Victim(entry, nullptr, now));
    }
    return &entry;
}

ConnectionGuard::Entry& ConnectionGuard::Victim(Entry& newcomer, const std::string* address, Clock::time_point now) {
    // The oldest are near the front: the ones before them are shut (and leave
    // the list when the library closes them) or busy with a request. A
    // terminal's request arrives whole at once and its answer is read at once,
    // so the candidates are, in this order: a connection that has sent
    // nothing of a request (an idle one included), one whose head is still
    // coming, one that does not read its answer.
    const auto candidate = [&](const Entry& e) {
        return !e.shut && &e != &newcomer && (address == nullptr || e.address == *address);
    };
    const auto oldest = [&](const auto& test) -> Entry* {
        const auto found =
            std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return candidate(e) && test(e); });
        return found == entries_.end() ? nullptr : &*found;
    };
    if (Entry* e = oldest([](const Entry& e) { return e.waitingForHead && !e.inRequest; })) return *e;
    if (Entry* e = oldest([](const Entry& e) { return e.waitingForHead; })) return *e;
    if (Entry* e = oldest([&](const Entry& e) { return now - e.headCompleted > limits_.stalledAnswer; })) return *e;
    return newcomer;
}

void ConnectionGuard::RequestLineSeen(Entry* entry) {
    std::lock_guard lock(mutex_);
    entry->inRequest = true;
}

void ConnectionGuard::HeadComplete(Entry* entry) {
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    entry->headCompleted = now;
    entry->waitingForHead = false;
    entry->inRequest = true;
}

void ConnectionGuard::Forwarded(Entry* entry, const std::string& client) {
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    if (entry->shut || !entry->proxy || entry->address == client) return;
    Forget(*entry);
    entry->address = client;
    if (++liveByAddress_[client] > limits_.maxPerAddress) {
        // The request on this connection is under way: never this one.
        if (Entry& victim = Victim(*entry, &client, now); &victim != entry) ShutDown(victim);
    }
}

void ConnectionGuard::Forget(Entry& entry) {
    if (entry.address.empty()) return;
    if (const auto found = liveByAddress_.find(entry.address); found != liveByAddress_.end() && --found->second == 0) {
        liveByAddress_.erase(found);
    }
    entry.address.clear();
}

void ConnectionGuard::Answered(Entry* entry) {
    std::lock_guard lock(mutex_);
    if (entry->proxy && !entry->shut) Forget(*entry);
    entry->waitingForHead = true;
    entry->inRequest = false;
    ++entry->answers;
    entry->headDeadline = Clock::now() + limits_.idleTimeout + limits_.headTimeout;
}

void ConnectionGuard::Closed(Entry* entry) {
    std::lock_guard lock(mutex_);
    Uncount(*entry);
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

void ConnectionGuard::WaitForRequestsInFlight(std::chrono::milliseconds grace, std::chrono::milliseconds limit) {
    const auto start = Clock::now();
    while (Clock::now() - start < limit) {
        {
            std::lock_guard lock(mutex_);
            const bool graceOver = Clock::now() - start >= grace;
            const bool busy = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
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
    auto lastRound = Clock::now();
    while (!stopWatching_) {
        wake_.wait_for(lock, period);
        const auto now = Clock::now();
        // A round this late means the server's process did not run (it was
        // stopped, its machine paused or starved): heads that arrived
        // meanwhile wait unread in its sockets. That time is the server's,
        // not its clients', so every deadline moves by it.
        if (const auto late = now - lastRound - period; late > period) {
            for (Entry& entry : entries_) {
                entry.headDeadline += late;
                entry.headCompleted += late;
            }
        }
        lastRound = now;
        for (Entry& entry : entries_) {
            if (entry.waitingForHead && now > entry.headDeadline) ShutDown(entry);
        }
    }
}

}  // namespace prelume::server
