// What the server answers to one request, apart from the HTTP library:
// GET /barcode?param=CODE gives the product's page or the not-found page.
#pragma once

#include "server/catalogue/catalogue.h"
#include "server/pages/answer.h"
#include "server/pricing/price_display.h"
#include "server/pricing/pricing_options.h"
#include "server/stats/lookup_counter.h"

#include <optional>
#include <string>
#include <string_view>

namespace prelume::server {

class Health;
class Metrics;

class PriceService {
public:
    // `store`: whose rows are answered, each code with the store's own row
    // where it has one, else the chain's; "" for the chain's alone.
    PriceService(Catalogue& catalogue, char decimalSeparator, PricingOptions options = {}, std::string store = {})
        : catalogue_(catalogue),
          decimalSeparator_(decimalSeparator),
          options_(std::move(options)),
          store_(std::move(store)) {}

    // `target` is the request target as received, still percent-encoded;
    // `client`, the client's address, is what the lookup statistics count a
    // terminal by.
    Answer Respond(std::string_view method, std::string_view target, std::string_view client = {}) const;

    // Also answers GET /health and GET /metrics from these, and counts the
    // codes not found in `metrics`.
    void Monitor(const Health& health, Metrics& metrics) {
        health_ = &health;
        metrics_ = &metrics;
    }
    Metrics* Counters() const { return metrics_; }

    // Also records each code looked up, found or not, in `lookups`.
    void CountLookups(LookupCounter& lookups) { lookups_ = &lookups; }
    bool CountsLookups() const { return lookups_ != nullptr; }

    // The page for a code as the terminal sent it, decoded: blanks around it
    // dropped, then the code itself, its other GTIN spelling (UPC-A and
    // EAN-13), and what the scale label layouts read from it, in this order.
    // Throws CatalogueError.
    std::optional<PageFields> Lookup(std::string_view code) const;

private:
    Answer MonitoringPage(std::string_view method, std::string_view path) const;

    Catalogue& catalogue_;
    char decimalSeparator_;
    const Health* health_ = nullptr;
    Metrics* metrics_ = nullptr;
    LookupCounter* lookups_ = nullptr;
    PricingOptions options_;
    std::string store_;  // whose rows are answered: "" for the chain's
};

}  // namespace prelume::server
