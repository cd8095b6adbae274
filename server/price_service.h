// What the server answers to one request, apart from the HTTP library:
// GET /barcode?param=CODE gives the product's page or the not-found page.
#pragma once

#include "server/catalogue.h"

#include <string>
#include <string_view>

namespace prelume::server {

struct Answer {
    int status = 200;
    std::string body;
    bool allowHeader = false;  // 405: say which methods the path takes
    std::string error = {};    // 500: why, for the server's log
};

class PriceService {
public:
    PriceService(Catalogue& catalogue, char decimalSeparator)
        : catalogue_(catalogue), decimalSeparator_(decimalSeparator) {}

    // `target` is the request target as received, still percent-encoded.
    Answer Respond(std::string_view method, std::string_view target) const;

private:
    Catalogue& catalogue_;
    char decimalSeparator_;
};

}  // namespace prelume::server
