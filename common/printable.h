// Untrusted text (a CSV cell, a header name, a request target) written into a
// message or a log line: control characters and bytes that are not UTF-8
// become "\xNN", a backslash "\\", so that the text cannot move the cursor,
// clear the screen, end the line or cut the message at a NUL; long text is cut.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace prelume {

// At most `maxBytes` of `text` (a cut shows as "..."), with readable UTF-8 kept.
std::string Printable(std::string_view text, std::size_t maxBytes = 80);

}  // namespace prelume
