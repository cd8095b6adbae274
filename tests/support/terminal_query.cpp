#include "tests/support/terminal_query.h"

#include "lookup/price_query.h"
#include "tests/support/recording_window.h"

namespace prelume::test {

std::string TerminalShows(int port, const std::string& code) {
    RecordingWindow window("127.0.0.1", std::to_string(port), code);
    QuerySettings settings;
    settings.decimalSeparator = ",";
    settings.timeout = std::chrono::seconds(10);
    ConsultarPreco(window, settings);
    return window.display;
}

}  // namespace prelume::test
