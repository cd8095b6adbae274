// What the server answers to one request, apart from the HTTP library:
// GET /barcode?param=CODE gives the product's page or the not-found page.
#pragma once

#include "server/catalogue.h"
#include "server/price_display.h"
#include "server/pricing_options.h"

#include <optional>
#include <string>
#include <string_view>

namespace prelume::server {

struct Answer {
    int status = 200;
    std::string body;
    bool allowHeader = false;  // 405: say which methods the path takes
    std::string error = {};    // 500: why, for the server's log
    const char* contentType = "text/html; charset=utf-8";
    // No true answer can be given to a price request (the catalogue cannot be
    // reached, a fault): the connection is closed without a response. The
    // terminal reads a page of any status, and one without a price as "not
    // found"; a closed connection is what it shows as "Erro ao consultar!".
    bool closeUnanswered = false;
};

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

    // `target` is the request target as received, still percent-encoded.
    Answer Respond(std::string_view method, std::string_view target) const;

    // Also answers GET /health and GET /metrics from these, and counts the
    // codes not found in `metrics`.
    void Monitor(const Health& health, Metrics& metrics) {
        health_ = &health;
        metrics_ = &metrics;
    }
    Metrics* Counters() const { return metrics_; }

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
    PricingOptions options_;
    std::string store_;  // whose rows are answered: "" for the chain's
};

}  // namespace prelume::server
