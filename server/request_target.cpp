/*
 * Takes an HTTP request target apart and looks up a query parameter in it. SplitTarget drops the
 * fragment and leaves path and query still percent-encoded; QueryParameter walks that raw query
 * and decodes names, and the matching value, through PercentDecode.
 */
#include "request_target.h"

namespace prelume::server {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

RequestTarget SplitTarget(std::string_view target) {
    if (const auto hash = target.find('#'); hash != std::string_view::npos) target = target.substr(0, hash);
    const auto question = target.find('?');
    if (question == std::string_view::npos) return {target, {}};
    return {target.substr(0, question), target.substr(question + 1)};
}

std::string PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A malformed escape is kept as it stands: "%4" at the end or "%zz" passes through, while
        // "%41" gives 4 * 16 + 1 = 65, 'A'. A '+' stays a '+'.
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::optional<std::string> QueryParameter(std::string_view query, std::string_view name) {
    while (true) {
        const auto amp = query.find('&');
        // Split before decoding, so that an encoded %26 or %3D stays inside its name or value. The
        // first match wins, and a name without '=' gives an empty string, not nullopt.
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
