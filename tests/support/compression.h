// Compressing test bodies the way a server would before sending them with a
// Content-Encoding header.
#pragma once

#include <string>
#include <string_view>

namespace prelume::test {

// gzip format (RFC 1952), as sent with "Content-Encoding: gzip".
std::string GzipCompress(std::string_view data);

// zlib format (RFC 1950), as sent with "Content-Encoding: deflate".
std::string ZlibCompress(std::string_view data);

// Raw deflate data (RFC 1951) without the zlib wrapper, which some servers
// wrongly send as "deflate".
std::string RawDeflateCompress(std::string_view data);

}  // namespace prelume::test
