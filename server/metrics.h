// GET /metrics: the server's counters in Prometheus' text exposition format.
// Counted on the serving threads with relaxed atomic additions, no lock, so
// that counting costs a price page next to nothing.
#pragma once

#include "server/health.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace prelume::server {

class Metrics {
public:
    // Upper bounds of the latency histogram's buckets, in seconds.
    static constexpr std::array<double, 12> kBucketBounds = {0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005,
                                                             0.01,   0.025,   0.05,   0.1,   0.5,    1};

    // One answered request: its status and the time from its request line
    // until the answer was queued.
    void Answered(int status, std::chrono::nanoseconds latency) noexcept;
    // A code looked up and not in the catalogue.
    void ProductNotFound() noexcept { notFound_.fetch_add(1, std::memory_order_relaxed); }

    // The exposition, with the catalogue's size and last load beside the counters.
    std::string Text(const CatalogueState& catalogue) const;

private:
    static constexpr int kStatuses = 600;
    std::array<std::atomic<std::uint64_t>, kStatuses> byStatus_{};
    std::array<std::atomic<std::uint64_t>, kBucketBounds.size() + 1> buckets_{};  // the last: above every bound
    std::atomic<std::uint64_t> latencyNanos_{0};
    std::atomic<std::uint64_t> notFound_{0};
};

}  // namespace prelume::server
