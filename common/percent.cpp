#include "common/percent.h"

#include "common/ascii.h"

namespace prelume {

namespace {

bool EscapeAt(std::string_view text, std::size_t i) {
    return text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0;
}

}  // namespace

bool HoldsPercentEscape(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (EscapeAt(text, i)) return true;
    }
    return false;
}

void AppendPercentEscape(std::string& out, unsigned char byte) {
    out += '%';
    AppendHexByte(out, byte);
}

std::string PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (EscapeAt(text, i)) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace prelume
