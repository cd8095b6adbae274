/*
 * Turns text into forms that can stand in HTML or in a URL query value.
 */
#include "server/admin/html_text.h"

#include "common/ascii.h"
#include "common/printable.h"

namespace prelume::server {

std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// The cut comes before the escaping, so it cannot split an entity; the result may therefore be
// longer than maxBytes.
std::string ShownText(std::string_view text, std::size_t maxBytes) { return HtmlEscape(Printable(text, maxBytes)); }

std::string QueryEscape(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '-' || c == '.' || c == '_' ||
            c == '~') {
            out += c;
        } else {
            // Works on bytes, not letters: an é in UTF-8 is two bytes and becomes two escapes.
            out += '%';
            AppendHexByte(out, byte);
        }
    }
    return out;
}

}  // namespace prelume::server
