#include "server/safe_text.h"

#include "common/price_page.h"

namespace prelume::server {

namespace {

constexpr std::string_view kLeftAngle = "‹";   // U+2039
constexpr std::string_view kRightAngle = "›";  // U+203A

// Length of the page label that starts `rest`, or 0.
std::size_t LabelAt(std::string_view rest) {
    for (std::string_view label : kPageLabels) {
        if (rest.starts_with(label)) return label.size();
    }
    return 0;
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
        } else if (const std::size_t label = LabelAt(text.substr(i)); label != 0) {
            out.append(text.substr(i, label - 1));
            out += " :";
            i += label;
        } else {
            out += static_cast<char>(c);
            ++i;
        }
    }
    const std::size_t begin = out.find_first_not_of(' ');
    if (begin == std::string::npos) return {};
    const std::size_t end = out.find_last_not_of(' ');
    return out.substr(begin, end - begin + 1);
}

}  // namespace prelume::server
