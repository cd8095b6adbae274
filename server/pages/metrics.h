// GET /metrics: the server's counters in Prometheus' text exposition format.
// Counted on the serving threads with relaxed atomic additions into a shard
// of each thread's own (no lock, no cache line shared between threads), so
// that counting costs a price page next to nothing; the page sums the shards.
#pragma once

#include "server/pages/health.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace prelume::server {

class Metrics {
public:
    // Upper bounds of the latency histogram's buckets, in seconds.
    static constexpr std::array<double, 12> kBucketBounds = {0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005,
                                                             0.01,   0.025,   0.05,   0.1,   0.5,    1};

    Metrics();
    ~Metrics();

    // One answered request: its status and the time from its request line
    // until the answer was queued.
    void Answered(int status, std::chrono::nanoseconds latency) noexcept;
    // A code looked up and not in the catalogue.
    void ProductNotFound() noexcept;
    // A price request closed without an answer (the catalogue could not be
    // reached, a fault): not among the answered requests.
    void PriceRequestUnanswered() noexcept;

    // The exposition, with the catalogue's size and last load beside the counters.
    std::string Text(const CatalogueState& catalogue) const;

private:
    static constexpr int kStatuses = 600;
    // More threads than shards share shards: still correct, only slower.
    static constexpr std::size_t kShards = 32;
    struct alignas(64) Shard {
        std::array<std::atomic<std::uint64_t>, kStatuses> byStatus{};
        std::array<std::atomic<std::uint64_t>, kBucketBounds.size() + 1> buckets{};  // the last: above every bound
        std::atomic<std::uint64_t> latencyNanos{0};
        std::atomic<std::uint64_t> notFound{0};
        std::atomic<std::uint64_t> unanswered{0};
    };
    Shard& ThreadShard() noexcept;

    std::unique_ptr<std::array<Shard, kShards>> shards_;
};

}  // namespace prelume::server
