// Undoing the content codings a price server may apply to a reply body.
#pragma once

#include <string>
#include <string_view>

namespace prelume {

// Whether DecodeContent undoes a coding of this name: "gzip" and "deflate",
// exactly.
bool IsUndoneCoding(std::string_view contentEncoding);

// Inflates a body sent with "Content-Encoding: gzip" (gzip format) or
// "deflate" (zlib format); any other coding leaves the body as it is.
// Throws QueryFailure on a stream that is damaged or cut short.
std::string DecodeContent(std::string body, std::string_view contentEncoding);

}  // namespace prelume
