/*
 * Keeps sessions and failed logins in memory, with the current time passed in by the caller.
 * Lookups by SignedIn and FormTokenMatches go through Find, so each of them also renews the
 * session's idle time. A pointer from Find lasts only until its session is erased, which Begin,
 * End or a later Find can do.
 */
#include "server/admin/sessions.h"

#include "server/admin/password_hash.h"

#include <algorithm>

namespace prelume::server {

std::string Sessions::Begin(bool signedIn, AdminClock::time_point now) {
    for (auto it = sessions_.begin(); it != sessions_.end();)
        it = Expired(it->second, now) ? sessions_.erase(it) : ++it;
    // Beyond the bound, a login form's session makes room among login forms
    // only: a flood of them never signs anyone out.
    while (!sessions_.empty() && sessions_.size() >= limits_.most) {
        auto oldest = sessions_.end();
        for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
            if (!signedIn && it->second.signedIn) continue;
            if (oldest == sessions_.end() || it->second.used < oldest->second.used) oldest = it;
        }
        if (oldest == sessions_.end()) break;  // all signed in: the login form's session goes unkept
        sessions_.erase(oldest);
    }
    // The token is returned even when the session was not stored; Find then gives nullptr for it.
    std::string token = RandomToken();
    Session session;
    session.signedIn = signedIn;
    session.formToken = RandomToken();
    session.begun = session.used = now;
    if (sessions_.size() < limits_.most) sessions_[token] = std::move(session);
    return token;
}

bool Sessions::SignedIn(std::string_view token, AdminClock::time_point now) {
    const Session* session = Find(token, now);
    return session && session->signedIn;
}

bool Sessions::Expired(const Session& session, AdminClock::time_point now) const {
    // Use extends only the idle limit. With the defaults, a session used every hour still ends 12
    // hours after it began.
    return now - session.used >= limits_.idle || now - session.begun >= limits_.longest;
}

Session* Sessions::Find(std::string_view token, AdminClock::time_point now) {
    if (token.empty()) return nullptr;
    const auto at = sessions_.find(std::string(token));
    if (at == sessions_.end()) return nullptr;
    if (Expired(at->second, now)) {
        sessions_.erase(at);
        return nullptr;
    }
    at->second.used = now;
    return &at->second;
}

void Sessions::End(std::string_view token) { sessions_.erase(std::string(token)); }

bool Sessions::FormTokenMatches(std::string_view token, std::string_view formToken, AdminClock::time_point now) {
    const Session* session = Find(token, now);
    return session && !formToken.empty() && SameToken(session->formToken, formToken);
}

std::chrono::seconds LoginThrottle::Wait(const std::string& address, AdminClock::time_point now) const {
    const auto at = failures_.find(address);
    if (at == failures_.end() || now >= at->second.nextTry) return std::chrono::seconds(0);
    // Rounded up, so a remaining 200 ms reads as 1 s and zero is returned only when a try is
    // allowed.
    return std::chrono::ceil<std::chrono::seconds>(at->second.nextTry - now);
}

unsigned LoginThrottle::Failed(const std::string& address, AdminClock::time_point now) {
    if (failures_.size() >= addresses_ && !failures_.count(address)) failures_.erase(failures_.begin());
    Failures& failures = failures_[address];
    failures.count += 1;
    if (failures.count >= 3) {
        // The third failure gives 2 s, the fourth 4 s and the tenth 2 << 7 = 256 s; the eleventh
        // would give 512 s and is cut to 300 s by the default limit. Stopping at 20 doublings
        // keeps the shift in range however long the row of failures grows.
        const unsigned doublings = std::min(failures.count - 3, 20u);
        const auto wait = std::min<std::chrono::seconds>(std::chrono::seconds(2LL << doublings), longest_);
        failures.nextTry = now + wait;
    }
    return failures.count;
}

}  // namespace prelume::server
