// GET /health: whether the catalogue is fit to answer from, for monitors and
// load balancers. 200 with a JSON summary, or 503 when the catalogue is empty
// or its last load is older than the configured age.
#pragma once

#include "server/catalogue/catalogue.h"
#include "server/pages/answer.h"

#include <chrono>
#include <cstddef>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>

namespace prelume::server {

// What the monitoring pages tell of the catalogue.
struct CatalogueState {
    std::size_t products = 0;
    std::optional<LoadRecord> lastLoad;
};

struct HealthSettings {
    char decimalSeparator = ',';
    std::optional<std::string> store;            // shown only when the server has a store setting
    std::optional<std::chrono::seconds> maxAge;  // an older last load is unhealthy; none: any age
};

class Health {
public:
    Health(Catalogue& catalogue, HealthSettings settings) : catalogue_(catalogue), settings_(std::move(settings)) {}

    // The catalogue's size and last load, read at most once a second: a
    // count of a big catalogue is a scan, and monitors may ask often.
    CatalogueState State() const;

    Answer Page(std::time_t now) const;

private:
    Catalogue& catalogue_;
    HealthSettings settings_;
    mutable std::mutex mutex_;
    mutable std::optional<std::chrono::steady_clock::time_point> readAt_;
    mutable CatalogueState state_;
};

// The JSON body and status of /health for `state` at `now`.
Answer HealthAnswer(const CatalogueState& state, const HealthSettings& settings, std::time_t now);

// "90", "90s", "15m", "26h", "2d" as seconds; nullopt when it is none of these.
std::optional<std::chrono::seconds> ParseDuration(const std::string& text);

}  // namespace prelume::server
