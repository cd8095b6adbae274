#include "server/stats/lookup_tally.h"

#include <algorithm>

namespace prelume::server {

void LookupTally::Add(const LookupEvent& event) {
    HourCount& hour = hours_[event.time - event.time % 3600];
    (event.found ? hour.found : hour.notFound) += 1;

    if (!event.address.empty()) {
        auto [at, isNew] = terminals_.try_emplace(event.address);
        if (!isNew) terminalsByLast_.erase({at->second.last, event.address});
        at->second.last = std::max(at->second.last, event.time);
        at->second.lookups += 1;
        terminalsByLast_.emplace(at->second.last, event.address);
        while (terminals_.size() > limits_.terminals) {
            const auto oldest = terminalsByLast_.begin();
            terminals_.erase(oldest->second);
            terminalsByLast_.erase(oldest);
        }
    }

    if (event.found) {
        Erase(event.code);
        return;
    }
    auto [at, isNew] = notFound_.try_emplace(event.code);
    NotFoundCode& entry = at->second;
    if (isNew) {
        entry.code = event.code;
        entry.codeCut = event.codeCut;
        entry.first = event.time;
    } else {
        notFoundByLast_.erase({entry.last, event.code});
    }
    entry.last = std::max(entry.last, event.time);
    entry.count += 1;
    if (!event.address.empty() && entry.terminals.size() < kTerminalsPerCode &&
        std::find(entry.terminals.begin(), entry.terminals.end(), event.address) == entry.terminals.end()) {
        entry.terminals.push_back(event.address);
    }
    notFoundByLast_.emplace(entry.last, event.code);
    Bound();
}

void LookupTally::Bound() {
    while (notFound_.size() > limits_.notFoundCodes) {
        const auto oldest = notFoundByLast_.begin();
        notFound_.erase(oldest->second);
        notFoundByLast_.erase(oldest);
    }
}

void LookupTally::Erase(const std::string& code) {
    const auto at = notFound_.find(code);
    if (at == notFound_.end()) return;
    notFoundByLast_.erase({at->second.last, code});
    notFound_.erase(at);
}

void LookupTally::Expire(std::int64_t now) {
    const std::int64_t oldest = now - limits_.keepSeconds;
    hours_.erase(hours_.begin(), hours_.lower_bound(oldest - oldest % 3600));
    while (!terminalsByLast_.empty() && terminalsByLast_.begin()->first < oldest) {
        terminals_.erase(terminalsByLast_.begin()->second);
        terminalsByLast_.erase(terminalsByLast_.begin());
    }
}

std::vector<NotFoundCode> LookupTally::NotFound() const {
    std::vector<NotFoundCode> codes;
    codes.reserve(notFound_.size());
    for (const auto& [code, entry] : notFound_) codes.push_back(entry);
    std::sort(codes.begin(), codes.end(), [](const NotFoundCode& a, const NotFoundCode& b) {
        if (a.count != b.count) return a.count > b.count;
        if (a.last != b.last) return a.last > b.last;
        return a.code < b.code;
    });
    return codes;
}

void LookupTally::Restore(NotFoundCode code) {
    Erase(code.code);
    const std::string key = code.code;
    notFoundByLast_.emplace(code.last, key);
    notFound_[key] = std::move(code);
    Bound();
}

void LookupTally::RestoreTerminal(const std::string& address, TerminalSeen seen) {
    if (const auto at = terminals_.find(address); at != terminals_.end())
        terminalsByLast_.erase({at->second.last, address});
    terminals_[address] = seen;
    terminalsByLast_.emplace(seen.last, address);
}

}  // namespace prelume::server
