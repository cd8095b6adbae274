#include "server/price_service.h"

#include "server/health.h"
#include "server/metrics.h"
#include "server/price_page.h"
#include "server/request_target.h"

#include <ctime>

namespace prelume::server {

Answer PriceService::Respond(std::string_view method, std::string_view target) const {
    const RequestTarget parts = SplitTarget(target);
    if (parts.path != "/barcode") return MonitoringPage(method, parts.path);
    if (method != "GET" && method != "HEAD") return {405, StatusPage(405, "Method Not Allowed"), true};

    const auto code = QueryParameter(parts.query, "param");
    if (!code) return {400, StatusPage(400, "Bad Request: /barcode?param=CODE")};
    try {
        if (auto product = catalogue_.Find(*code)) return {200, ProductPage(*product, decimalSeparator_)};
    } catch (const CatalogueError& e) {
        return {500, StatusPage(500, "Internal Server Error"), false, e.what()};
    }
    if (metrics_) metrics_->ProductNotFound();
    return {404, NotFoundPage()};
}

Answer PriceService::MonitoringPage(std::string_view method, std::string_view path) const {
    if (!health_ || (path != "/health" && path != "/metrics")) return {404, StatusPage(404, "Not Found")};
    if (method != "GET" && method != "HEAD") return {405, StatusPage(405, "Method Not Allowed"), true};
    try {
        if (path == "/health") return health_->Page(std::time(nullptr));
        Answer answer{200, metrics_->Text(health_->State())};
        answer.contentType = "text/plain; version=0.0.4; charset=utf-8";
        return answer;
    } catch (const CatalogueError& e) {
        return {500, StatusPage(500, "Internal Server Error"), false, e.what()};
    }
}

}  // namespace prelume::server
