#include "tests/windows_host/windows_query.h"

#include "lookup/price_query.h"
#include "tests/support/child_process.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace prelume {

namespace test {

std::string WindowsQueryProgram() {
    const char* program = std::getenv("PRELUME_QUERY_PROGRAM");
    if (program == nullptr || *program == '\0') {
        throw std::runtime_error("PRELUME_QUERY_PROGRAM is not set: run these tests through build-win's CTest");
    }
    return program;
}

}  // namespace test

// The query as prelume-query.exe runs it. The window sees the progress text
// and one redraw before the exchange, and the program's final text after it;
// how the query itself talks to a window is the portable code's, tested on
// Linux.
void ConsultarPreco(QueryWindow& window, const QuerySettings& settings) {
    const std::string address = window.AddressText();
    const std::string port = window.PortText();
    const std::string code = window.CodeText();
    const bool complete = !address.empty() && !port.empty() && !code.empty();
    if (complete) {
        window.SetDisplayText(std::string(kProgressText));
        window.RedrawDisplay();
    }
    std::vector<std::string> args{"--timeout-ms", std::to_string(settings.timeout.count())};
    if (!settings.decimalSeparator.empty()) {
        args.push_back("--decimal-separator");
        args.push_back(settings.decimalSeparator);
    }
    args.insert(args.end(), {"--", address, port, code});
    // The program's own bound is the settings' time-out per wait; the
    // slowest case of the tables stays far below this one.
    const test::CommandResult result = test::RunProgram(test::WindowsQueryProgram(), args, {}, std::chrono::minutes(2));
    if (result.exitCode != 0) {
        throw std::runtime_error("prelume-query.exe exited with " + std::to_string(result.exitCode) + ": " +
                                 result.err);
    }
    if (!result.out.ends_with('\n')) throw std::runtime_error("prelume-query.exe wrote no line: " + result.out);
    window.SetDisplayText(result.out.substr(0, result.out.size() - 1));
}

}  // namespace prelume
