/*
 * Turns a body into checked text by the charset its content type names: CharsetName cuts out the
 * name, and DecodeCharset picks strict UTF-8 or a named conversion.
 */
#include "lookup/charset.h"

#include "common/ascii.h"
#include "lookup/charset_conversion.h"
#include "lookup/utf8_check.h"

namespace prelume {

// Drops at most one leading byte-order mark; the check runs on the bytes after it.
std::string DecodeUtf8(std::string body) {
    const std::size_t bom = std::string_view(body).starts_with(kUtf8Bom) ? kUtf8Bom.size() : 0;
    if (!IsValidPageUtf8(std::string_view(body).substr(bom))) FailInvalidUtf8();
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
        // A prefix match, so blanks before '=' are accepted; the first such piece decides and
        // later ones are not read.
        if (piece.size() >= 7 && EqualsIgnoringAsciiCase(piece.substr(0, 7), "charset")) {
            const std::size_t equals = piece.find('=');
            if (equals == std::string_view::npos || piece.find('=', equals + 1) != std::string_view::npos) {
                return std::nullopt;
            }
            std::string_view name = Trim(piece.substr(equals + 1));
            // The length test keeps a lone quote from counting as both ends; "" in quotes gives an
            // empty name.
            if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front()) {
                name = name.substr(1, name.size() - 2);
            }
            return std::string(name);
        }
        if (semicolon == std::string_view::npos) return std::nullopt;
        start = semicolon + 1;
    }
}

// A missing name counts as UTF-8, so DecodeCharset can dereference the name once this returns
// false.
bool IsStrictUtf8Name(const std::optional<std::string>& name) {
    return !name || name->empty() || EqualsIgnoringAsciiCase(*name, "utf-8");
}

std::string DecodeCharset(std::string body, const std::optional<std::string>& name) {
    if (IsStrictUtf8Name(name)) return DecodeUtf8(std::move(body));
    return DecodeNamedCharset(std::move(body), *name);
}

}  // namespace prelume
