// Passwords kept off the command line: `ps` shows a command line to every
// user of the machine.
#pragma once

#include <string_view>

namespace prelume::server {

// True for "scheme://user:password@host/...".
bool UriHoldsPassword(std::string_view uri);

}  // namespace prelume::server
