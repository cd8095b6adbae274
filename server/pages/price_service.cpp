#include "server/pages/price_service.h"

#include "common/ascii.h"
#include "server/pages/health.h"
#include "server/pages/metrics.h"
#include "server/pages/page_html.h"
#include "server/pages/request_target.h"
#include "server/pricing/gtin.h"

#include <ctime>

namespace prelume::server {

Answer PriceService::Respond(std::string_view method, std::string_view target, std::string_view client) const {
    const RequestTarget parts = SplitTarget(target);
    if (parts.path != "/barcode") return MonitoringPage(method, parts.path);
    if (method != "GET" && method != "HEAD") return {405, StatusPage(405, "Method Not Allowed"), true};

    const auto code = QueryParameter(parts.query, "param");
    if (!code) return {400, StatusPage(400, "Bad Request: /barcode?param=CODE")};
    try {
        if (auto fields = Lookup(*code)) {
            if (lookups_) lookups_->Record(Trim(*code), true, client, std::time(nullptr));
            return {200, ProductPage(*fields)};
        }
    } catch (const CatalogueUnavailable&) {
        // No price rather than an old one, and no page, which the terminal
        // would read as "not found". Not logged per request: the catalogue's
        // watcher says once when it goes and once when it is back.
        return {.status = 503, .body = {}, .closeUnanswered = true};
    } catch (const CatalogueError& e) {
        return {.status = 500, .body = {}, .error = e.what(), .closeUnanswered = true};
    }
    if (metrics_) metrics_->ProductNotFound();
    if (lookups_) lookups_->Record(Trim(*code), false, client, std::time(nullptr));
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
    } catch (const CatalogueUnavailable&) {
        return {503, StatusPage(503, "Service Unavailable")};
    } catch (const CatalogueError& e) {
        return {500, StatusPage(500, "Internal Server Error"), false, e.what()};
    }
}

std::optional<PageFields> PriceService::Lookup(std::string_view asked) const {
    // The terminal sends the code as typed: blanks before it arrive as %20.
    const std::string_view code = Trim(asked);
    if (auto product = catalogue_.Find(code, store_)) return ProductFields(*product, code, options_, decimalSeparator_);
    if (const auto other = OtherGtinSpelling(code)) {
        if (auto product = catalogue_.Find(*other, store_))
            return ProductFields(*product, code, options_, decimalSeparator_);
    }
    for (const ScaleLabel& label : ReadScaleLabel(code, options_.scaleLayouts)) {
        if (auto product = catalogue_.Find(label.productCode, store_)) {
            return ScaleLabelFields(*product, label, code, options_, decimalSeparator_);
        }
    }
    return std::nullopt;
}

}  // namespace prelume::server
