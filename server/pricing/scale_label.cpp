/*
 * Turns configured label patterns into digit positions, then uses those positions to cut a product
 * code and an amount out of a scanned label. ParseScaleLayouts splits the list and ParseLayout
 * validates each piece, throwing on the first bad one. ReadScaleLabel repeats none of those
 * checks, so it needs layouts that came through ParseLayout.
 */
#include "server/pricing/scale_label.h"

#include "common/ascii.h"
#include "common/decimal.h"
#include "server/base/error.h"
#include "server/pricing/gtin.h"

#include <tuple>
#include <utility>

namespace prelume::server {

namespace {

constexpr std::size_t kLabelDigits = 13;
constexpr std::size_t kMaxCodeDigits = 10;
constexpr std::size_t kMaxValueDigits = 7;

// Start and length of the one run of `letter` in `pattern`; length 0 when absent.
std::pair<std::size_t, std::size_t> Run(const std::string& pattern, char letter) {
    const std::size_t start = pattern.find(letter);
    if (start == std::string::npos) return {0, 0};
    // The run must end before the pattern does, or `end` is npos and the length is meaningless.
    // ParseLayout ensures this by requiring the final V before it calls Run.
    const std::size_t end = pattern.find_first_not_of(letter, start);
    if (pattern.find(letter, end) != std::string::npos) {
        throw UsageError("layout " + pattern + ": its " + letter + " digits must stand together");
    }
    return {start, end - start};
}

ScaleLayout ParseLayout(std::string_view text) {
    ScaleLayout layout;
    layout.pattern = std::string(Trim(text));
    for (char& c : layout.pattern) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    const std::string& p = layout.pattern;
    // Checked first because the indexing here and in ReadScaleLabel relies on 13 characters. An
    // empty piece, as after a trailing comma, is refused here too.
    if (p.size() != kLabelDigits) {
        throw UsageError("layout '" + p + "' has " + std::to_string(p.size()) + " characters, a label has 13 digits");
    }
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (!IsDigit(p[i]) && p[i] != 'C' && p[i] != 'P' && p[i] != 'W' && p[i] != 'X' && p[i] != 'V') {
            throw UsageError("layout " + p + ": '" + p[i] + "' at character " + std::to_string(i + 1) +
                             " is none of 0-9 C P W X V");
        }
    }
    if (p.front() != '2') throw UsageError("layout " + p + " must begin with 2, the prefix of in-store codes");
    if (p.back() != 'V' || p.find('V') != p.size() - 1) {
        throw UsageError("layout " + p + " must end with V, the check digit, and have no other V");
    }
    std::tie(layout.codeStart, layout.codeLength) = Run(p, 'C');
    if (layout.codeLength == 0 || layout.codeLength > kMaxCodeDigits) {
        throw UsageError("layout " + p + " needs 1 to 10 C digits for the product's code");
    }
    const auto price = Run(p, 'P');
    const auto weight = Run(p, 'W');
    // The two sides are equal when both runs are absent or both are present, so one test refuses
    // both cases.
    if ((price.second == 0) == (weight.second == 0)) {
        throw UsageError("layout " + p + " needs P digits (price) or W digits (weight), not both");
    }
    layout.value = price.second != 0 ? ScaleValue::kPrice : ScaleValue::kWeight;
    // For 2CCCC0PPPPPPV the code is 4 digits from index 1 and the value 6 digits from index 6.
    std::tie(layout.valueStart, layout.valueLength) = price.second != 0 ? price : weight;
    if (layout.valueLength > kMaxValueDigits) throw UsageError("layout " + p + " has more than 7 P or W digits");
    return layout;
}

}  // namespace

std::vector<ScaleLayout> ParseScaleLayouts(std::string_view text) {
    std::vector<ScaleLayout> layouts;
    // 'none' counts only as the whole text; inside a list it is parsed as a layout and refused for
    // its length.
    if (EqualsIgnoringAsciiCase(Trim(text), "none")) return layouts;
    while (true) {
        const std::size_t comma = text.find(',');
        layouts.push_back(ParseLayout(text.substr(0, comma)));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return layouts;
}

std::vector<ScaleLabel> ReadScaleLabel(std::string_view code, const std::vector<ScaleLayout>& layouts) {
    std::vector<ScaleLabel> labels;
    if (code.size() != kLabelDigits || !HasGtinCheckDigit(code)) return labels;
    // Several layouts may fit one label: with the defaults, 2014900002840 gives code 0149 and 284
    // cents, code 014900 and 284 cents, and code 14900 and 284 grams.
    for (const ScaleLayout& layout : layouts) {
        bool fits = true;
        for (std::size_t i = 0; i < kLabelDigits && fits; ++i) {
            // Only the pattern's fixed digits are compared; a letter accepts whatever stands
            // there.
            fits = !IsDigit(layout.pattern[i]) || layout.pattern[i] == code[i];
        }
        if (!fits) continue;
        const auto amount = ParseDigits<std::int64_t>(code.substr(layout.valueStart, layout.valueLength));
        labels.push_back({std::string(code.substr(layout.codeStart, layout.codeLength)), layout.value, *amount});
    }
    return labels;
}

}  // namespace prelume::server
