// One query in a process of its own, so that a test can read its peak memory
// (wait4's rusage) and see that it ends normally whatever the server sent.
//   fault_query_probe ADDRESS PORT CODE TIMEOUT_MS
// Prints the final display text to standard output, exit status 0.
#include "lookup/price_query.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class ProbeWindow : public prelume::QueryWindow {
public:
    ProbeWindow(const char* address, const char* port, const char* code)
        : address_(address), port_(port), code_(code) {}
    std::string AddressText() const override { return address_; }
    std::string PortText() const override { return port_; }
    std::string CodeText() const override { return code_; }
    void SetDisplayText(const std::string& text) override { display = text; }
    void RedrawDisplay() override {}

    std::string display;

private:
    const char* address_;
    const char* port_;
    const char* code_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s ADDRESS PORT CODE TIMEOUT_MS\n", argv[0]);
        return 2;
    }
    ProbeWindow window(argv[1], argv[2], argv[3]);
    prelume::QuerySettings settings;
    settings.timeout = std::chrono::milliseconds(std::atol(argv[4]));
    settings.decimalSeparator.push_back(',');
    prelume::ConsultarPreco(window, settings);
    std::fwrite(window.display.data(), 1, window.display.size(), stdout);
    return 0;
}
