// The text of a reply: its body with the content coding undone and decoded
// by the character set of its Content-Type, as UTF-8.
#pragma once

#include "lookup/http_exchange.h"

#include <string>

namespace prelume {

// Throws QueryFailure on a damaged compressed body, an unknown character
// set, or bytes that are not valid in the character set.
std::string ResponseText(HttpResponse response);

// Whether ResponseText of a response with this head only checks its body as
// strict UTF-8 and drops a byte-order mark at its start: no content coding
// to undo, and no charset or UTF-8 named.
bool IsPlainUtf8(const HttpResponse& head);

}  // namespace prelume
