// The terminal's own query code (ConsultarPreco) against a server under
// test, for what a customer at the terminal would read.
#pragma once

#include <string>

namespace prelume::test {

// The display text after querying `code` at 127.0.0.1:`port`, with ',' as the
// decimal separator (the server's default).
std::string TerminalShows(int port, const std::string& code);

}  // namespace prelume::test
