// A plain strict UTF-8 reader for the fuzz targets, kept apart from the
// lookup's own validator so that the two check each other.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace fuzzref {

// Strict UTF-8 to UTF-16; nullopt for anything that is not valid UTF-8.
inline std::optional<std::u16string> ToUtf16(std::string_view in) {
    std::u16string out;
    std::size_t i = 0;
    while (i < in.size()) {
        const auto b0 = static_cast<unsigned char>(in[i]);
        char32_t cp;
        std::size_t len;
        char32_t min;
        if (b0 < 0x80) {
            cp = b0;
            len = 1;
            min = 0;
        } else if ((b0 & 0xE0) == 0xC0) {
            cp = b0 & 0x1F;
            len = 2;
            min = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            cp = b0 & 0x0F;
            len = 3;
            min = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            cp = b0 & 0x07;
            len = 4;
            min = 0x10000;
        } else
            return std::nullopt;
        if (in.size() - i < len) return std::nullopt;
        for (std::size_t k = 1; k < len; ++k) {
            const auto b = static_cast<unsigned char>(in[i + k]);
            if ((b & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (b & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
        if (cp >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

inline bool IsValidUtf8(std::string_view in) { return ToUtf16(in).has_value(); }

}  // namespace fuzzref
