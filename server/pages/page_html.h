// The HTML pages the server answers with. One labelled field per line of the page,
// CR LF line ends: the terminal reads a page line by line, not as HTML.
#pragma once

#include "server/pricing/price_display.h"

#include <string>

namespace prelume::server {

// The page of a found product. Texts must already be in their safe form.
std::string ProductPage(const PageFields& fields);

// The page for a code that is not in the catalogue: no first price, so the
// terminal shows its not-found message. It does not echo the code.
const std::string& NotFoundPage();

// A short page for the other statuses (bad request, wrong path or method).
std::string StatusPage(int status, std::string_view reason);

}  // namespace prelume::server
