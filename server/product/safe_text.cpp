#include "server/product/safe_text.h"

#include "common/price_page.h"

namespace prelume::server {

namespace {

constexpr std::string_view kLeftAngle = "‹";   // U+2039
constexpr std::string_view kRightAngle = "›";  // U+203A

// Whether `out` ends with a page label (each ends at its only colon).
bool EndsWithLabel(std::string_view out) {
    for (std::string_view label : kPageLabels) {
        if (out.ends_with(label)) return true;
    }
    return false;
}

}  // namespace

std::string SafeText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            out += ' ';
            ++i;
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            out += ' ';  // a C1 control, U+0080..U+009F
            i += 2;
        } else if (c == '<') {
            out += kLeftAngle;
            ++i;
        } else if (c == '>') {
            out += kRightAngle;
            ++i;
        } else {
            out += static_cast<char>(c);
            ++i;
            // Labels are looked for in what is written, not in the input, so
            // one that a control (now a space) completes is caught too.
            if (c == ':' && EndsWithLabel(out)) out.insert(out.size() - 1, 1, ' ');
        }
    }
    const std::size_t begin = out.find_first_not_of(' ');
    if (begin == std::string::npos) return {};
    const std::size_t end = out.find_last_not_of(' ');
    return out.substr(begin, end - begin + 1);
}

}  // namespace prelume::server
