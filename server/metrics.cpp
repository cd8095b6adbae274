#include "server/metrics.h"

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

void Metrics::Answered(int status, std::chrono::nanoseconds latency) noexcept {
    if (status >= 0 && status < kStatuses)
        byStatus_[static_cast<std::size_t>(status)].fetch_add(1, std::memory_order_relaxed);
    const double seconds = std::chrono::duration<double>(latency).count();
    std::size_t bucket = 0;
    while (bucket < kBucketBounds.size() && seconds > kBucketBounds[bucket]) ++bucket;
    buckets_[bucket].fetch_add(1, std::memory_order_relaxed);
    latencyNanos_.fetch_add(static_cast<std::uint64_t>(latency.count() > 0 ? latency.count() : 0),
                            std::memory_order_relaxed);
}

std::string Metrics::Text(const CatalogueState& catalogue) const {
    std::string out;
    out.reserve(4096);
    Header(out, "prelume_requests_total", "counter", "Requests answered by the server, by HTTP status.");
    for (int status = 0; status < kStatuses; ++status) {
        const std::uint64_t count = byStatus_[static_cast<std::size_t>(status)].load(std::memory_order_relaxed);
        if (count != 0)
            out += "prelume_requests_total{status=\"" + std::to_string(status) + "\"} " + std::to_string(count) + "\n";
    }
    Header(out, "prelume_request_duration_seconds", "histogram",
           "Time from a request line to its answer being queued.");
    std::uint64_t cumulative = 0;
    for (std::size_t i = 0; i < buckets_.size(); ++i) {
        cumulative += buckets_[i].load(std::memory_order_relaxed);
        const std::string bound = i < kBucketBounds.size() ? Number(kBucketBounds[i]) : "+Inf";
        out += "prelume_request_duration_seconds_bucket{le=\"" + bound + "\"} " + std::to_string(cumulative) + "\n";
    }
    out += "prelume_request_duration_seconds_sum " +
           Number(static_cast<double>(latencyNanos_.load(std::memory_order_relaxed)) / 1e9) + "\n";
    out += "prelume_request_duration_seconds_count " + std::to_string(cumulative) + "\n";
    Header(out, "prelume_products_not_found_total", "counter", "Codes asked for that are not in the catalogue.");
    out += "prelume_products_not_found_total " + std::to_string(notFound_.load(std::memory_order_relaxed)) + "\n";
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
