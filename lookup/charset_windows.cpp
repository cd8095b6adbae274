#include "lookup/charset_conversion.h"

#include "lookup/code_page_names.h"
#include "lookup/query_failure.h"

#include <windows.h>

#include <climits>
#include <cstdint>
#include <string_view>

namespace prelume {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::uint32_t ReadUnit(std::string_view bytes, std::size_t at, std::size_t width, bool bigEndian) {
    std::uint32_t unit = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[at + (bigEndian ? i : width - 1 - i)]);
        unit = (unit << 8) | byte;
    }
    return unit;
}

// UTF-16 and UTF-32 (code pages 1200, 1201, 12000, 12001), which
// MultiByteToWideChar does not convert. Unpaired surrogates, code points
// above U+10FFFF and a cut unit are invalid. `byteOrderFromMark`: the name
// gave no byte order ("utf-16", "utf-32"), so a mark decides it and is
// taken, and without one the order is big-endian.
std::string DecodeUnicode(std::string_view body, std::size_t width, bool bigEndian, bool byteOrderFromMark) {
    if (body.size() % width != 0) throw QueryFailure("body is not valid in its character set");
    std::size_t at = 0;
    if (byteOrderFromMark && body.size() >= width) {
        if (ReadUnit(body, 0, width, true) == 0xFEFF) {
            bigEndian = true;
            at = width;
        } else if (ReadUnit(body, 0, width, false) == 0xFEFF) {
            bigEndian = false;
            at = width;
        }
    }
    const bool markTaken = at != 0;
    std::string out;
    out.reserve(body.size());
    while (at < body.size()) {
        std::uint32_t c = ReadUnit(body, at, width, bigEndian);
        at += width;
        if (width == 2 && c >= 0xD800 && c <= 0xDBFF) {
            if (at >= body.size()) throw QueryFailure("body is not valid in its character set");
            const std::uint32_t low = ReadUnit(body, at, width, bigEndian);
            if (low < 0xDC00 || low > 0xDFFF) throw QueryFailure("body is not valid in its character set");
            at += width;
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        } else if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            throw QueryFailure("body is not valid in its character set");
        }
        AppendUtf8(out, static_cast<char32_t>(c));
    }
    // A mark in the text itself after the one the name's order took is text.
    if (!markTaken && std::string_view(out).starts_with(kUtf8Bom)) out.erase(0, kUtf8Bom.size());
    return out;
}

// A Windows code page to UTF-8 through UTF-16, refusing invalid bytes.
std::string DecodeCodePage(std::string_view body, unsigned codePage) {
    if (body.size() > INT_MAX) throw QueryFailure("the reply does not fit in memory");
    const int size = static_cast<int>(body.size());
    const int wide = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, body.data(), size, nullptr, 0);
    if (wide == 0) {
        // Code pages without a converter here, and those that cannot report
        // invalid bytes (ISO-2022, HZ): nothing is replaced, so they fail.
        const DWORD error = GetLastError();
        if (error == ERROR_NO_UNICODE_TRANSLATION) throw QueryFailure("body is not valid in its character set");
        throw QueryFailure("unknown character set");
    }
    std::wstring text(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, body.data(), size, text.data(), wide);
    const int bytes =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), wide, nullptr, 0, nullptr, nullptr);
    if (bytes == 0) throw QueryFailure("body is not valid in its character set");
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), wide, out.data(), bytes, nullptr, nullptr);
    if (std::string_view(out).starts_with(kUtf8Bom)) out.erase(0, kUtf8Bom.size());
    return out;
}

}  // namespace

std::string DecodeNamedCharset(std::string body, const std::string& name) {
    const std::optional<unsigned> codePage = CodePageOfCharset(name);
    if (!codePage) throw QueryFailure("unknown character set");
    const bool orderFromMark = TakesByteOrderFromMark(name);
    switch (*codePage) {
        case 65001: return DecodeUtf8(std::move(body));
        case 1200: return DecodeUnicode(body, 2, false, orderFromMark);
        case 1201: return DecodeUnicode(body, 2, true, orderFromMark);
        case 12000: return DecodeUnicode(body, 4, false, orderFromMark);
        case 12001: return DecodeUnicode(body, 4, true, orderFromMark);
        default: break;
    }
    if (body.empty()) {
        // An empty body is empty in every code page the system has.
        if (!IsValidCodePage(*codePage)) throw QueryFailure("unknown character set");
        return {};
    }
    return DecodeCodePage(body, *codePage);
}

}  // namespace prelume
