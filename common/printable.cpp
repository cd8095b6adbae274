#include "common/printable.h"

#include "common/ascii.h"
#include "common/utf8.h"

namespace prelume {

namespace {

void AppendHex(std::string& out, unsigned char byte) {
    out += "\\x";
    AppendHexByte(out, byte);
}

// Length of the valid UTF-8 sequence of two or more bytes at the start of `text`, or 0.
std::size_t SequenceAt(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || length > text.size() || !IsValidUtf8(text.substr(0, length))) return 0;
    return length;
}

}  // namespace

std::string Printable(std::string_view text, std::size_t maxBytes) {
    const bool cut = text.size() > maxBytes;
    if (cut) text = text.substr(0, maxBytes);
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            if (c == '\\') out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (const std::size_t length = c >= 0x80 ? SequenceAt(text.substr(i)) : 0;
                   length != 0 && !(c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F)) {
            out.append(text.substr(i, length));  // a character, not a C1 control
            i += length;
        } else {
            AppendHex(out, c);
            ++i;
        }
    }
    if (cut) out += "...";
    return out;
}

}  // namespace prelume
