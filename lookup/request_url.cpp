#include "request_url.h"

#include "query_failure.h"
#include "utf8.h"

namespace prelume {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int HexValue(char c) {
    if (c <= '9') return c - '0';
    return (c | 0x20) - 'a' + 10;
}

bool HoldsEscape(std::string_view text) {
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
        if (text[i] == '%' && IsHexDigit(text[i + 1]) && IsHexDigit(text[i + 2])) return true;
    }
    return false;
}

void AppendEscaped(std::string& out, unsigned char byte) {
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
}

// A byte that cannot stand raw in a request line: blanks, controls and
// anything outside ASCII.
bool BreaksRequestLine(unsigned char byte) { return byte < 0x21 || byte > 0x7E; }

bool MustEscape(unsigned char byte) {
    return BreaksRequestLine(byte) || byte == '"' || byte == '\'' || byte == '<' || byte == '>' || byte == '%';
}

// A name or value that already holds an escape goes as it is, once its
// escapes are known to decode to UTF-8. Bytes that would break the request
// line are still escaped: sent raw they would end it early.
void AppendPreEscaped(std::string& out, std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && IsHexDigit(text[i + 1]) && IsHexDigit(text[i + 2])) {
            decoded += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    if (!IsValidUtf8(decoded)) throw QueryFailure("percent escapes do not decode to UTF-8");
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (BreaksRequestLine(byte)) {
            AppendEscaped(out, byte);
        } else {
            out += c;
        }
    }
}

void AppendComponent(std::string& out, std::string_view text) {
    if (HoldsEscape(text)) {
        AppendPreEscaped(out, text);
        return;
    }
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (MustEscape(byte)) {
            AppendEscaped(out, byte);
        } else {
            out += c;
        }
    }
}

bool EndsUrl(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

unsigned ReadPort(std::string_view text) {
    if (text.empty()) throw QueryFailure("empty port");
    unsigned long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') throw QueryFailure("port is not a whole number");
        value = value * 10 + static_cast<unsigned long>(c - '0');
        if (value > 65535) throw QueryFailure("port out of range");
    }
    if (value == 0) throw QueryFailure("port out of range");
    return static_cast<unsigned>(value);
}

}  // namespace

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
        const std::string_view piece = query.substr(start, amp == std::string_view::npos ? amp : amp - start);
        const std::size_t equals = piece.find('=');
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

    const std::size_t fragment = url.find('#');
    if (fragment != std::string_view::npos) url = url.substr(0, fragment);

    const std::size_t authorityEnd = url.find_first_of("/?");
    std::string_view authority = url.substr(0, authorityEnd);
    const std::string_view rest = authorityEnd == std::string_view::npos ? std::string_view{} : url.substr(authorityEnd);

    // Credentials have no place in the request; only host and port count.
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) authority.remove_prefix(at + 1);

    WireUrl wire;
    const std::size_t bracketEnd = authority.starts_with('[') ? authority.find(']') : 0;
    const std::size_t colon = authority.find(':', bracketEnd == std::string_view::npos ? 0 : bracketEnd);
    const std::string_view host = authority.substr(0, colon);
    wire.port = colon == std::string_view::npos ? 80 : ReadPort(authority.substr(colon + 1));
    if (host.empty()) throw QueryFailure("no host");
    for (const char c : host) {
        if (BreaksRequestLine(static_cast<unsigned char>(c))) throw QueryFailure("unusable host name");
    }
    wire.host = std::string(host);

    const std::size_t question = rest.find('?');
    const std::string_view path = rest.substr(0, question);
    if (path.empty()) wire.target = "/";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (BreaksRequestLine(byte) || byte == '"' || byte == '<' || byte == '>') {
            AppendEscaped(wire.target, byte);
        } else {
            wire.target += c;
        }
    }
    if (question != std::string_view::npos) {
        wire.target += '?';
        wire.target += EncodeQuery(rest.substr(question + 1));
    }
    wire.url = "http://" + wire.host + ":" + std::to_string(wire.port) + wire.target;
    return wire;
}

}  // namespace prelume
