#include "common/utf8.h"

namespace prelume {

std::optional<std::size_t> FindInvalidUtf8(std::string_view bytes) {
    const auto* const begin = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = begin + bytes.size();
    const auto* p = begin;
    while (p < end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        // Bounds of the second byte exclude overlongs (E0, F0), surrogates
        // (ED) and code points above U+10FFFF (F4) in one check.
        int trail;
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
            return static_cast<std::size_t>(p - begin);
        }
        if (end - p <= trail || p[1] < low || p[1] > high) return static_cast<std::size_t>(p - begin);
        for (int i = 2; i <= trail; ++i) {
            if (p[i] < 0x80 || p[i] > 0xBF) return static_cast<std::size_t>(p - begin);
        }
        p += trail + 1;
    }
    return std::nullopt;
}

}  // namespace prelume
