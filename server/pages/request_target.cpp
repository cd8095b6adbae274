#include "server/pages/request_target.h"

#include "common/percent.h"

namespace prelume::server {

RequestTarget SplitTarget(std::string_view target) {
    if (const auto hash = target.find('#'); hash != std::string_view::npos) target = target.substr(0, hash);
    const auto question = target.find('?');
    if (question == std::string_view::npos) return {target, {}};
    return {target.substr(0, question), target.substr(question + 1)};
}

std::optional<std::string> QueryParameter(std::string_view query, std::string_view name) {
    while (true) {
        const auto amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        const auto eq = piece.find('=');
        if (PercentDecode(piece.substr(0, eq)) == name) {
            return eq == std::string_view::npos ? std::string() : PercentDecode(piece.substr(eq + 1));
        }
        if (amp == std::string_view::npos) return std::nullopt;
        query.remove_prefix(amp + 1);
    }
}

}  // namespace prelume::server
