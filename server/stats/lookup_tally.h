// What the shop's page tells of the lookups, kept bounded: the codes not
// found (at most a set number; a new one beyond it drops the one seen
// longest ago), lookups per hour for 30 days, and the terminals (addresses)
// that asked. A code leaves the codes not found when it is found.
#pragma once

#include "server/stats/lookup_counter.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace prelume::server {

struct NotFoundCode {
    std::string code;  // the bytes as the terminal sent them (decoded), at most kKeptCodeBytes
    bool codeCut = false;
    std::int64_t first = 0, last = 0;  // seconds since 1970-01-01 UTC
    std::uint64_t count = 0;
    std::vector<std::string> terminals;  // addresses, at most kTerminalsPerCode
};

struct HourCount {
    std::uint64_t found = 0, notFound = 0;
};

struct TerminalSeen {
    std::int64_t last = 0;
    std::uint64_t lookups = 0;
};

struct TallyLimits {
    std::size_t notFoundCodes = 1000;
    std::size_t terminals = 1000;
    std::int64_t keepSeconds = 30 * 24 * 3600;  // hourly counts and terminals older than this go
};

class LookupTally {
public:
    static constexpr std::size_t kTerminalsPerCode = 8;

    explicit LookupTally(TallyLimits limits = {}) : limits_(limits) {}

    void Add(const LookupEvent& event);
    // Drops what is older than the limits allow, counted back from `now`.
    void Expire(std::int64_t now);
    // Drops the codes that `isFound` says the catalogue now has.
    template <typename IsFound>
    std::size_t DropFound(IsFound isFound) {
        std::vector<std::string> found;
        for (const auto& [code, entry] : notFound_)
            if (!entry.codeCut && isFound(code)) found.push_back(code);
        for (const std::string& code : found) Erase(code);
        return found.size();
    }

    // Most frequent first, then the latest first.
    std::vector<NotFoundCode> NotFound() const;
    const std::map<std::int64_t, HourCount>& Hours() const { return hours_; }  // by the hour's start
    const std::unordered_map<std::string, TerminalSeen>& Terminals() const { return terminals_; }

    // For the store: put back what was kept, as it was.
    void Restore(NotFoundCode code);
    void RestoreHour(std::int64_t hour, HourCount count) { hours_[hour] = count; }
    void RestoreTerminal(const std::string& address, TerminalSeen seen);

private:
    void Erase(const std::string& code);
    void Bound();

    TallyLimits limits_;
    std::unordered_map<std::string, NotFoundCode> notFound_;
    std::set<std::pair<std::int64_t, std::string>> notFoundByLast_;  // which code goes first
    std::map<std::int64_t, HourCount> hours_;
    std::unordered_map<std::string, TerminalSeen> terminals_;
    std::set<std::pair<std::int64_t, std::string>> terminalsByLast_;
};

}  // namespace prelume::server
