/*
 * Converts text by calling the Windows function twice, first for the length alone and then into a
 * string of just that size.
 */
#include "terminal/win32/utf16_text.h"

#include <windows.h>

namespace prelume::win32 {

std::wstring Utf16FromUtf8(std::string_view text) {
    // The Windows call treats a length of 0 as an error, so empty text is answered here.
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(std::size_t(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size);
    return out;
}

std::string Utf8FromUtf16(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

}  // namespace prelume::win32
