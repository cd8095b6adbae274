// The text of a reply: its body with the content coding undone and decoded
// by the character set of its Content-Type, as UTF-8.
#pragma once

#include "lookup/http_exchange.h"

#include <string>

namespace prelume {

// Throws QueryFailure on a damaged compressed body, an unknown character
// set, or bytes that are not valid in the character set.
std::string ResponseText(HttpResponse response);

}  // namespace prelume
