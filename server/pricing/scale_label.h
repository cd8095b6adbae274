// Labels printed by shop scales: an in-store EAN-13 that begins with 2 and
// holds the product's own code and either the total price or the net weight.
// Scales and shops lay these digits out in several ways, so the layouts are
// configured, each as 13 characters, one per digit of the label:
//   0-9  that digit, exactly ('2' first)
//   C    a digit of the product's code (one run)
//   P    a digit of the total price in cents, or
//   W    a digit of the net weight in grams (one run of P or of W)
//   X    any digit, not read (a price check digit, a flag)
//   V    the EAN-13 check digit (the last character)
// e.g. 2CCCC0PPPPPPV: code 0149 and R$ 2,84 in 2014900002840.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace prelume::server {

enum class ScaleValue { kPrice, kWeight };

struct ScaleLayout {
    std::string pattern;  // as configured, upper case
    std::size_t codeStart = 0, codeLength = 0;
    std::size_t valueStart = 0, valueLength = 0;
    ScaleValue value = ScaleValue::kPrice;
};

// What one layout reads from a label.
struct ScaleLabel {
    std::string productCode;  // the code's digits as the label holds them, leading zeros kept
    ScaleValue value = ScaleValue::kPrice;
    std::int64_t amount = 0;  // cents or grams
};

// The layouts used when none are configured: code of 4 digits and a total
// of 6, code of 6 and a total of 5, and '20', code of 5 and a weight of 5.
inline constexpr const char* kDefaultScaleLayouts = "2CCCC0PPPPPPV,2CCCCCCPPPPPV,20CCCCCWWWWWV";

// Layouts separated by commas, or 'none'. Throws UsageError naming the
// layout and what is wrong with it.
std::vector<ScaleLayout> ParseScaleLayouts(std::string_view text);

// What each layout that fits `code` reads from it, in the order of the
// layouts; nothing for a code that is not 13 digits with a good check digit.
std::vector<ScaleLabel> ReadScaleLabel(std::string_view code, const std::vector<ScaleLayout>& layouts);

}  // namespace prelume::server
