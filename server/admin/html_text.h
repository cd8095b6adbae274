// The one way outside text (a scanned code: any bytes a URL can carry; a
// description; a CSV cell; a file name) reaches the shop's page: made
// readable first (control characters and bytes that are not UTF-8 as
// "\xNN"), then HTML-escaped, so that no byte of it is ever read as markup.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace prelume::server {

// `text` escaped for HTML text and for a quoted attribute value: & < > " '
// become entities. The bytes are otherwise kept.
std::string HtmlEscape(std::string_view text);

// Outside text as shown: readable (see above; long text cut to `maxBytes`
// with "..."), then escaped. Use this for every text that came from outside.
std::string ShownText(std::string_view text, std::size_t maxBytes = 200);

// `text` as a URL query value (percent-escaped; unreserved bytes kept).
std::string QueryEscape(std::string_view text);

}  // namespace prelume::server
