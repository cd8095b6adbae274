/*
 * Builds the request URL from raw field texts and reads it back into the host, port and target to
 * send. Composing escapes nothing, so delimiters typed into a field take effect when
 * ReadRequestUrl splits the text. The path is escaped there, while the query goes through
 * EncodeQuery, which treats each name and value separately. Input that cannot be sent ends in a
 * QueryFailure.
 */
#include "lookup/request_url.h"

#include "common/decimal.h"
#include "common/percent.h"
#include "common/utf8.h"
#include "lookup/query_failure.h"

#include <optional>

namespace prelume {

namespace {

// A byte that cannot stand raw in a request line: blanks, controls and
// anything outside ASCII.
bool BreaksRequestLine(unsigned char byte) { return byte < 0x21 || byte > 0x7E; }

// '%' is listed because AppendComponent asks this only for text without a percent escape: a lone
// '%' goes out as "%25".
bool MustEscape(unsigned char byte) {
    return BreaksRequestLine(byte) || byte == '"' || byte == '\'' || byte == '<' || byte == '>' || byte == '%';
}

// A name or value that already holds an escape goes as it is, once its
// escapes are known to decode to UTF-8. Bytes that would break the request
// line are still escaped: sent raw they would end it early.
void AppendPreEscaped(std::string& out, std::string_view text) {
    // The decoded form is only tested and then discarded; the loop below appends the original
    // text, so existing escapes are not encoded twice.
    if (!IsValidUtf8(PercentDecode(text))) throw QueryFailure("percent escapes do not decode to UTF-8");
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (BreaksRequestLine(byte)) {
            AppendPercentEscape(out, byte);
        } else {
            out += c;
        }
    }
}

void AppendComponent(std::string& out, std::string_view text) {
    if (HoldsPercentEscape(text)) {
        AppendPreEscaped(out, text);
        return;
    }
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (MustEscape(byte)) {
            AppendPercentEscape(out, byte);
        } else {
            out += c;
        }
    }
}

bool EndsUrl(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

unsigned ReadPort(std::string_view text) {
    const std::optional<unsigned> port = ParseDigits<unsigned>(text);
    if (!port) throw QueryFailure("port is not a whole number");
    if (*port == 0 || *port > 65535) throw QueryFailure("port out of range");
    return *port;
}

}  // namespace

// A '#' or '&' inside the code keeps its URL meaning: code "12#3" is later sent as param=12.
std::string ComposeRequestUrl(std::string_view address, std::string_view port, std::string_view code) {
    std::string url = "http://";
    url += address;
    url += ':';
    url += port;
    url += "/barcode?param=";
    url += code;
    return url;
}

std::string EncodeQuery(std::string_view query) {
    std::string out;
    out.reserve(query.size() + query.size() / 2);
    std::size_t start = 0;
    for (;;) {
        const std::size_t amp = query.find('&', start);
        // The last piece has no '&' after it and runs to the end. Empty pieces keep their
        // separators, so "a=1&&b" comes out unchanged.
        const std::string_view piece = query.substr(start, amp == std::string_view::npos ? amp : amp - start);
        const std::size_t equals = piece.find('=');
        // Without '=' the whole piece is the name and no '=' is added. In "a=b=c" the value is
        // "b=c", whose own '=' stays raw.
        AppendComponent(out, piece.substr(0, equals));
        if (equals != std::string_view::npos) {
            out += '=';
            AppendComponent(out, piece.substr(equals + 1));
        }
        if (amp == std::string_view::npos) break;
        out += '&';
        start = amp + 1;
    }
    return out;
}

WireUrl ReadRequestUrl(std::string_view url) {
    while (!url.empty() && EndsUrl(url.back())) url.remove_suffix(1);

    constexpr std::string_view kScheme = "http://";
    if (!url.starts_with(kScheme)) throw QueryFailure("not an http URL");
    url.remove_prefix(kScheme.size());

    // The fragment goes before the split into authority, path and query, so nothing after '#' can
    // reach any of them.
    const std::size_t fragment = url.find('#');
    if (fragment != std::string_view::npos) url = url.substr(0, fragment);

    const std::size_t authorityEnd = url.find_first_of("/?");
    std::string_view authority = url.substr(0, authorityEnd);
    const std::string_view rest =
        authorityEnd == std::string_view::npos ? std::string_view{} : url.substr(authorityEnd);

    // Credentials have no place in the request; only host and port count.
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) authority.remove_prefix(at + 1);

    WireUrl wire;
    // In "[::1]:8080" the search for the port's colon starts at the ']', skipping the colons
    // inside the brackets; the host keeps its brackets. A missing ']' makes the search start at 0.
    const std::size_t bracketEnd = authority.starts_with('[') ? authority.find(']') : 0;
    const std::size_t colon = authority.find(':', bracketEnd == std::string_view::npos ? 0 : bracketEnd);
    const std::string_view host = authority.substr(0, colon);
    wire.port = colon == std::string_view::npos ? 80 : ReadPort(authority.substr(colon + 1));
    if (host.empty()) throw QueryFailure("no host");
    // A host is refused, not escaped, when it holds a blank, a control or a non-ASCII byte.
    for (const char c : host) {
        if (BreaksRequestLine(static_cast<unsigned char>(c))) throw QueryFailure("unusable host name");
    }
    wire.host = std::string(host);

    const std::size_t question = rest.find('?');
    const std::string_view path = rest.substr(0, question);
    if (path.empty()) wire.target += '/';  // not = "/": GCC 12 warns falsely (-Wrestrict) in Release
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        // '%' passes unchanged here, so escapes already in the path survive; unlike in the query,
        // they are not checked for UTF-8.
        if (BreaksRequestLine(byte) || byte == '"' || byte == '<' || byte == '>') {
            AppendPercentEscape(wire.target, byte);
        } else {
            wire.target += c;
        }
    }
    if (question != std::string_view::npos) {
        wire.target += '?';
        wire.target += EncodeQuery(rest.substr(question + 1));
    }
    // Rebuilt from the parsed parts: the port is written even when it defaulted to 80, and
    // credentials and fragment are gone.
    wire.url = "http://" + wire.host + ":" + std::to_string(wire.port) + wire.target;
    return wire;
}

}  // namespace prelume
