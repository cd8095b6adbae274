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

// Control characters become spaces and angle brackets their look-alikes.
std::string WithoutControlsOrAngles(std::string_view text) {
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
        }
    }
    return out;
}

}  // namespace

std::string SafeText(std::string_view text) {
    // Labels are looked for only once the controls are spaces: "Codigo",
    // a control and "de barras:" would otherwise come out as a label.
    const std::string plain = WithoutControlsOrAngles(text);
    std::string out;
    out.reserve(plain.size());
    for (std::size_t i = 0; i < plain.size();) {
        if (const std::size_t label = LabelAt(std::string_view(plain).substr(i)); label != 0) {
            out.append(plain, i, label - 1);
            out += " :";
            i += label;
        } else {
            out += plain[i];
            ++i;
        }
    }
    const std::size_t begin = out.find_first_not_of(' ');
    if (begin == std::string::npos) return {};
    const std::size_t end = out.find_last_not_of(' ');
    return out.substr(begin, end - begin + 1);
}

}  // namespace prelume::server
