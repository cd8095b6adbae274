#include "server/price_service.h"

#include "server/price_page.h"
#include "server/request_target.h"

namespace prelume::server {

Answer PriceService::Respond(std::string_view method, std::string_view target) const {
    const RequestTarget parts = SplitTarget(target);
    if (parts.path != "/barcode") return {404, StatusPage(404, "Not Found")};
    if (method != "GET" && method != "HEAD") return {405, StatusPage(405, "Method Not Allowed"), true};

    const auto code = QueryParameter(parts.query, "param");
    if (!code) return {400, StatusPage(400, "Bad Request: /barcode?param=CODE")};
    try {
        if (auto product = catalogue_.Find(*code)) return {200, ProductPage(*product, decimalSeparator_)};
    } catch (const CatalogueError& e) {
        return {500, StatusPage(500, "Internal Server Error"), false, e.what()};
    }
    return {404, NotFoundPage()};
}

}  // namespace prelume::server
