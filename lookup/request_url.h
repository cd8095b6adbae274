// The request URL "http://<address>:<port>/barcode?param=<code>" and how it
// is put on the wire: the field texts go in unescaped, and reading the URL
// back applies the client's rules (trailing blanks end the URL, '#' ends the
// query, names and values are percent-encoded unless they already hold an
// escape).
#pragma once

#include <string>
#include <string_view>

namespace prelume {

// The URL as text, with the three field texts in place and nothing escaped.
std::string ComposeRequestUrl(std::string_view address, std::string_view port, std::string_view code);

// A URL read for sending: scheme and authority checked, path and query
// escaped for the request line.
struct WireUrl {
    std::string host;
    unsigned port = 0;
    std::string target;  // path and query, as the request line carries it
    std::string url;     // "http://host:port" + target, for the HTTP client
};

// Reads a composed request URL. Throws QueryFailure when the port is not a
// whole number from 1 to 65535, when there is no host, or when percent
// escapes do not decode to UTF-8.
WireUrl ReadRequestUrl(std::string_view url);

// The query part on the wire: cut at '&' and at each piece's first '=';
// each name and value is passed on when it holds a percent escape (and its
// escapes decode to valid UTF-8), and is percent-encoded byte by byte
// otherwise.
std::string EncodeQuery(std::string_view query);

}  // namespace prelume
