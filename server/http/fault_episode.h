// Whether price requests are failing now (a fault while answering them), so
// that a run of failures is logged once when it starts and once when a price
// request is answered again, not once per request.
#pragma once

#include <atomic>

namespace prelume::server {

class FaultEpisode {
public:
    // A price request failed: true when this starts an episode.
    bool Failed() noexcept { return !failing_.exchange(true, std::memory_order_relaxed); }
    // A price request was answered: true when this ends an episode.
    bool Answered() noexcept {
        return failing_.load(std::memory_order_relaxed) && failing_.exchange(false, std::memory_order_relaxed);
    }

private:
    std::atomic<bool> failing_{false};
};

}  // namespace prelume::server
