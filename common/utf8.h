// Strict UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
// The terminal decodes pages strictly, and the server checks catalogue texts
// by the same rule, so one bad byte never reaches a page.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace prelume {

// The length of the valid sequence that begins at `p` (a byte other than
// ASCII) and ends before `end`; 0 when no valid sequence begins there.
// Inline: the page check calls it for every such sequence of a large page.
inline std::size_t ValidSequenceLength(const unsigned char* p, const unsigned char* end) {
    const unsigned char lead = *p;
    // Bounds of the second byte exclude overlongs (E0, F0), surrogates
    // (ED) and code points above U+10FFFF (F4) in one check.
    std::size_t trail;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        trail = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trail = 2;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trail = 3;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (static_cast<std::size_t>(end - p) <= trail || p[1] < low || p[1] > high) return 0;
    for (std::size_t i = 2; i <= trail; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    return trail + 1;
}

// Offset of the first byte that does not belong to valid UTF-8, or nullopt.
std::optional<std::size_t> FindInvalidUtf8(std::string_view bytes);

inline bool IsValidUtf8(std::string_view bytes) { return !FindInvalidUtf8(bytes); }

}  // namespace prelume
