// The request URL against a plain reading of the rules for the code: trailing
// URL blanks dropped, '#' ends the query, '&' and the first '=' of each piece
// stay, each name and value either passed on (it holds an escape) or encoded
// byte by byte. Checked: the failure cases, every byte on the wire, the exact
// query, and that decoding what was encoded gives back the input.
//
// Input: byte 0 even: the rest is the code, with a fixed address and port.
// Byte 0 odd: address, port and code separated by 0x01, for the no-crash
// checks of the host and port reading.
#include "fuzz/utf8_reference.h"
#include "lookup/query_failure.h"
#include "lookup/request_url.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return c - 'a' + 10;
}

bool HoldsEscape(const std::string& text) {
    for (std::size_t i = 0; i + 2 < text.size(); i = i + 1) {
        if (text[i] == '%' && IsHex(text[i + 1]) && IsHex(text[i + 2])) return true;
    }
    return false;
}

std::string PercentDecode(const std::string& text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '%' && i + 2 < text.size() && IsHex(text[i + 1]) && IsHex(text[i + 2])) {
            out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i = i + 3;
        } else {
            out.push_back(text[i]);
            i = i + 1;
        }
    }
    return out;
}

bool MustBeEncoded(unsigned char b) {
    return b < 0x21 || b > 0x7E || b == '"' || b == '\'' || b == '<' || b == '>' || b == '%';
}

const char kHexDigits[] = "0123456789ABCDEF";

std::string Encode(const std::string& text) {
    std::string out;
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (MustBeEncoded(b)) {
            out.push_back('%');
            out.push_back(kHexDigits[b >> 4]);
            out.push_back(kHexDigits[b & 15]);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Names and values as the rules cut them: pieces at '&', each at its first '='.
struct Component {
    std::string text;
    char after;  // '&', '=' or 0 at the end
};

std::vector<Component> Components(const std::string& query) {
    std::vector<Component> parts;
    std::string current;
    bool sawEquals = false;
    for (char c : query) {
        if (c == '&') {
            parts.push_back({current, '&'});
            current.clear();
            sawEquals = false;
        } else if (c == '=' && !sawEquals) {
            parts.push_back({current, '='});
            current.clear();
            sawEquals = true;
        } else {
            current.push_back(c);
        }
    }
    parts.push_back({current, 0});
    return parts;
}

bool EndsUrl(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

void CheckCode(const std::string& code) {
    std::string kept = code;
    while (!kept.empty() && EndsUrl(kept.back())) kept.pop_back();
    const std::size_t hash = kept.find('#');
    if (hash != std::string::npos) kept.resize(hash);
    const std::vector<Component> parts = Components("param=" + kept);

    bool shouldFail = false;
    std::string expected;
    for (const Component& part : parts) {
        if (HoldsEscape(part.text)) {
            if (!fuzzref::IsValidUtf8(PercentDecode(part.text))) shouldFail = true;
            // Passed on as it is, but a byte that would end the request line
            // still has to be escaped on the wire.
            for (char c : part.text) {
                const auto b = static_cast<unsigned char>(c);
                expected += (b < 0x21 || b > 0x7E) ? Encode(std::string(1, c)) : std::string(1, c);
            }
        } else {
            expected += Encode(part.text);
        }
        if (part.after != 0) expected.push_back(part.after);
    }

    std::optional<prelume::WireUrl> wire;
    try {
        wire = prelume::ReadRequestUrl(prelume::ComposeRequestUrl("127.0.0.1", "8080", code));
    } catch (const prelume::QueryFailure&) {
    }
    Check(wire.has_value() == !shouldFail);
    if (!wire) return;

    Check(wire->host == "127.0.0.1" && wire->port == 8080);
    const std::string_view prefix = "/barcode?";
    Check(wire->target.substr(0, prefix.size()) == prefix);
    const std::string query = wire->target.substr(prefix.size());
    Check(query == expected);
    for (char c : wire->target) {
        const auto b = static_cast<unsigned char>(c);
        Check(b >= 0x21 && b <= 0x7E);
    }
    Check(wire->url == "http://127.0.0.1:8080" + wire->target);

    // Round trip: every name and value that was encoded decodes back to what
    // the code held, and the pieces line up one for one.
    const std::vector<Component> sent = Components(query);
    Check(sent.size() == parts.size());
    for (std::size_t i = 0; i < parts.size(); i = i + 1) {
        Check(sent[i].after == parts[i].after);
        if (!HoldsEscape(parts[i].text)) Check(PercentDecode(sent[i].text) == parts[i].text);
    }
}

void CheckAnyUrl(std::string_view in) {
    std::vector<std::string> fields(1);
    for (char c : in) {
        if (c == '\x01' && fields.size() < 3) {
            fields.emplace_back();
        } else {
            fields.back().push_back(c);
        }
    }
    fields.resize(3);
    try {
        const prelume::WireUrl wire =
            prelume::ReadRequestUrl(prelume::ComposeRequestUrl(fields[0], fields[1], fields[2]));
        Check(!wire.host.empty());
        Check(wire.port >= 1 && wire.port <= 65535);
        Check(!wire.target.empty() && wire.target[0] == '/');
        for (char c : wire.host + wire.target) {
            const auto b = static_cast<unsigned char>(c);
            Check(b >= 0x21 && b <= 0x7E);
        }
    } catch (const prelume::QueryFailure&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0) {
        CheckCode(std::string(in));
    } else {
        CheckAnyUrl(in);
    }
    return 0;
}
