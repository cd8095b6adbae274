// Texts between the lookup's UTF-8 and the window API's UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace prelume::win32 {

// Invalid input never fails: what cannot be converted becomes U+FFFD.
std::wstring Utf16FromUtf8(std::string_view text);
std::string Utf8FromUtf16(std::wstring_view text);

}  // namespace prelume::win32
