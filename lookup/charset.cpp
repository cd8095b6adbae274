#include "lookup/charset.h"

#include "common/ascii.h"
#include "common/utf8.h"
#include "lookup/charset_conversion.h"
#include "lookup/query_failure.h"

#include <cstdint>
#include <cstring>

namespace prelume {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Strict UTF-8, with runs of ASCII passed over eight bytes at a time: a page
// is mostly markup and unaccented text. A multi-byte sequence holds no ASCII
// byte, so each run of the other bytes is valid exactly when it is valid
// UTF-8 on its own.
bool IsValidPageUtf8(std::string_view text) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        for (std::uint64_t word; end - p >= 8; p += 8) {
            std::memcpy(&word, p, 8);
            if ((word & kHighBits) != 0) break;
        }
        while (p < end && static_cast<unsigned char>(*p) < 0x80) ++p;
        const char* const run = p;
        while (p < end && static_cast<unsigned char>(*p) >= 0x80) ++p;
        if (!IsValidUtf8(std::string_view(run, static_cast<std::size_t>(p - run)))) return false;
    }
    return true;
}

}  // namespace

std::string DecodeUtf8(std::string body) {
    const std::size_t bom = std::string_view(body).starts_with(kUtf8Bom) ? kUtf8Bom.size() : 0;
    if (!IsValidPageUtf8(std::string_view(body).substr(bom))) throw QueryFailure("body is not valid UTF-8");
    body.erase(0, bom);
    return body;
}

std::optional<std::string> CharsetName(std::string_view contentType) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t semicolon = contentType.find(';', start);
        std::string_view piece =
            contentType.substr(start, semicolon == std::string_view::npos ? semicolon : semicolon - start);
        while (!piece.empty() && IsBlank(piece.front())) piece.remove_prefix(1);
        if (piece.size() >= 7 && EqualsIgnoringAsciiCase(piece.substr(0, 7), "charset")) {
            const std::size_t equals = piece.find('=');
            if (equals == std::string_view::npos || piece.find('=', equals + 1) != std::string_view::npos) {
                return std::nullopt;
            }
            std::string_view name = Trim(piece.substr(equals + 1));
            if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front()) {
                name = name.substr(1, name.size() - 2);
            }
            return std::string(name);
        }
        if (semicolon == std::string_view::npos) return std::nullopt;
        start = semicolon + 1;
    }
}

std::string DecodeCharset(std::string body, const std::optional<std::string>& name) {
    if (!name || name->empty() || EqualsIgnoringAsciiCase(*name, "utf-8")) return DecodeUtf8(std::move(body));
    return DecodeNamedCharset(std::move(body), *name);
}

}  // namespace prelume
