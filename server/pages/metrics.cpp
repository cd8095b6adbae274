#include "server/pages/metrics.h"

#include "common/version.h"

#include <cstdio>

namespace prelume::server {

namespace {

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

void Header(std::string& out, const char* name, const char* type, const char* help) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

}  // namespace

Metrics::Metrics() : shards_(std::make_unique<std::array<Shard, kShards>>()) {}

Metrics::~Metrics() = default;

Metrics::Shard& Metrics::ThreadShard() noexcept {
    static std::atomic<std::size_t> threads{0};
    thread_local const std::size_t index = threads.fetch_add(1, std::memory_order_relaxed) % kShards;
    return (*shards_)[index];
}

void Metrics::Answered(int status, std::chrono::nanoseconds latency) noexcept {
    Shard& shard = ThreadShard();
    if (status >= 0 && status < kStatuses) {
        shard.byStatus[static_cast<std::size_t>(status)].fetch_add(1, std::memory_order_relaxed);
    }
    const double seconds = std::chrono::duration<double>(latency).count();
    std::size_t bucket = 0;
    while (bucket < kBucketBounds.size() && seconds > kBucketBounds[bucket]) ++bucket;
    shard.buckets[bucket].fetch_add(1, std::memory_order_relaxed);
    shard.latencyNanos.fetch_add(static_cast<std::uint64_t>(latency.count() > 0 ? latency.count() : 0),
                                 std::memory_order_relaxed);
}

void Metrics::ProductNotFound() noexcept { ThreadShard().notFound.fetch_add(1, std::memory_order_relaxed); }

void Metrics::PriceRequestUnanswered() noexcept { ThreadShard().unanswered.fetch_add(1, std::memory_order_relaxed); }

std::string Metrics::Text(const CatalogueState& catalogue) const {
    std::string out;
    out.reserve(4096);
    Header(out, "prelume_requests_total", "counter", "Requests answered by the server, by HTTP status.");
    const auto sum = [&](auto member) {
        std::uint64_t total = 0;
        for (const Shard& shard : *shards_) total += member(shard).load(std::memory_order_relaxed);
        return total;
    };
    for (std::size_t status = 0; status < kStatuses; ++status) {
        const std::uint64_t count = sum([&](const Shard& s) -> const auto& { return s.byStatus[status]; });
        if (count != 0)
            out += "prelume_requests_total{status=\"" + std::to_string(status) + "\"} " + std::to_string(count) + "\n";
    }
    Header(out, "prelume_request_duration_seconds", "histogram",
           "Time from a request line to its answer being queued.");
    std::uint64_t cumulative = 0;
    for (std::size_t i = 0; i <= kBucketBounds.size(); ++i) {
        cumulative += sum([&](const Shard& s) -> const auto& { return s.buckets[i]; });
        const std::string bound = i < kBucketBounds.size() ? Number(kBucketBounds[i]) : "+Inf";
        out += "prelume_request_duration_seconds_bucket{le=\"" + bound + "\"} " + std::to_string(cumulative) + "\n";
    }
    out += "prelume_request_duration_seconds_sum " +
           Number(static_cast<double>(sum([](const Shard& s) -> const auto& { return s.latencyNanos; })) / 1e9) + "\n";
    out += "prelume_request_duration_seconds_count " + std::to_string(cumulative) + "\n";
    Header(out, "prelume_products_not_found_total", "counter", "Codes asked for that are not in the catalogue.");
    out += "prelume_products_not_found_total " +
           std::to_string(sum([](const Shard& s) -> const auto& { return s.notFound; })) + "\n";
    Header(out, "prelume_price_requests_unanswered_total", "counter",
           "Price requests closed without an answer, which the terminal shows as its error: the catalogue could not "
           "be reached, or a fault.");
    out += "prelume_price_requests_unanswered_total " +
           std::to_string(sum([](const Shard& s) -> const auto& { return s.unanswered; })) + "\n";
    Header(out, "prelume_catalogue_products", "gauge", "Products in the catalogue.");
    out += "prelume_catalogue_products " + std::to_string(catalogue.products) + "\n";
    Header(out, "prelume_last_load_timestamp_seconds", "gauge",
           "When the last import or sync of the catalogue committed, in seconds since 1970 (0: none recorded).");
    out += "prelume_last_load_timestamp_seconds " +
           std::to_string(catalogue.lastLoad ? catalogue.lastLoad->finishedAt : 0) + "\n";
    Header(out, "prelume_last_load_rows", "gauge", "Products written by the last import or sync.");
    out += "prelume_last_load_rows " + std::to_string(catalogue.lastLoad ? catalogue.lastLoad->rows : 0) + "\n";
    Header(out, "prelume_build_info", "gauge", "The server's version.");
    out += std::string("prelume_build_info{version=\"") + kVersion + "\"} 1\n";
    return out;
}

}  // namespace prelume::server
