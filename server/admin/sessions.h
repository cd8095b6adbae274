// Who is signed in to the shop's page: a session is a random token (256
// bits from getrandom) that the browser keeps in a cookie, with a form token
// of its own that every form that changes something must carry back. A
// session ends when signed out, after `idle` without use or `longest` after
// it began. Kept in memory: a restart signs everyone out.
#pragma once

#include "server/admin/import_preview.h"

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace prelume::server {

using AdminClock = std::chrono::steady_clock;

struct SessionLimits {
    std::chrono::seconds idle{std::chrono::hours(2)};
    std::chrono::seconds longest{std::chrono::hours(12)};
    // Beyond it, the session used longest ago ends; a login form's session
    // takes the place of another login form's, never of a signed-in one.
    std::size_t most = 1000;
};

struct Session {
    bool signedIn = false;  // false: the login form's session, before the password
    std::string formToken;
    AdminClock::time_point begun, used;
    std::shared_ptr<const ImportPreview> preview;  // the upload waiting to be confirmed
};

class Sessions {
public:
    explicit Sessions(SessionLimits limits = {}) : limits_(limits) {}

    // A new session; returns its token.
    std::string Begin(bool signedIn, AdminClock::time_point now);
    // The session of `token`, marked as used now; nullptr when there is none
    // or it has expired (then it ends).
    Session* Find(std::string_view token, AdminClock::time_point now);
    void End(std::string_view token);
    bool SignedIn(std::string_view token, AdminClock::time_point now);
    // Whether `formToken` is the form token of the live session `token`.
    bool FormTokenMatches(std::string_view token, std::string_view formToken, AdminClock::time_point now);

    std::size_t Count() const { return sessions_.size(); }

private:
    bool Expired(const Session& session, AdminClock::time_point now) const;

    SessionLimits limits_;
    std::unordered_map<std::string, Session> sessions_;
};

// Failed logins, per client address: three tries come free, then each
// further try must wait twice as long as the last (2 s, 4 s, ... at most
// `longest`). A login that succeeds clears the address.
class LoginThrottle {
public:
    explicit LoginThrottle(std::chrono::seconds longest = std::chrono::minutes(5), std::size_t addresses = 10000)
        : longest_(longest), addresses_(addresses) {}

    // How long `address` must still wait before its next try; zero when it may try now.
    std::chrono::seconds Wait(const std::string& address, AdminClock::time_point now) const;
    // Counts a failure; returns the failures in a row from that address.
    unsigned Failed(const std::string& address, AdminClock::time_point now);
    void Succeeded(const std::string& address) { failures_.erase(address); }

private:
    struct Failures {
        unsigned count = 0;
        AdminClock::time_point nextTry;
    };
    std::chrono::seconds longest_;
    std::size_t addresses_;
    std::map<std::string, Failures> failures_;
};

}  // namespace prelume::server
