// The two halves of DecodeCharset: strict UTF-8 (charset.cpp, every
// platform) and the other character sets, by the platform's converters
// (charset_icu.cpp with ICU, charset_windows.cpp with the Windows code pages).
#pragma once

#include <string>

namespace prelume {

// A UTF-8 body checked strictly, its one byte-order mark dropped. Throws
// QueryFailure on invalid UTF-8.
std::string DecodeUtf8(std::string body);

// `body` decoded from the character set `name` (neither empty nor "utf-8"),
// as DecodeCharset describes. Throws QueryFailure for a name the platform
// cannot decode and for bytes invalid in the character set.
std::string DecodeNamedCharset(std::string body, const std::string& name);

}  // namespace prelume
