// prelume-query: runs the terminal's price query without a window and prints
// what the display would show.
#include "common/command_line.h"
#include "common/decimal.h"
#include "lookup/price_query.h"

#include <chrono>
#include <clocale>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kUsage =
    "usage: prelume-query [--decimal-separator SEP] [--timeout-ms MS] ADDRESS PORT CODE\n"
    "Asks the price server at ADDRESS:PORT for CODE as the terminal does and prints\n"
    "the display text (UTF-8, CR LF inside) followed by one LF.\n"
    "  --decimal-separator SEP  separator of the price number test (default: the locale's)\n"
    "  --timeout-ms MS          bound of each wait of the exchange (default: 60000)\n";

// The display, kept in memory; the final text is printed at the end.
class ProbeWindow : public prelume::QueryWindow {
public:
    ProbeWindow(std::string address, std::string port, std::string code)
        : address_(std::move(address)), port_(std::move(port)), code_(std::move(code)) {}
    std::string AddressText() const override { return address_; }
    std::string PortText() const override { return port_; }
    std::string CodeText() const override { return code_; }
    void SetDisplayText(const std::string& text) override { display_ = text; }
    void RedrawDisplay() override {}
    const std::string& Display() const { return display_; }

private:
    std::string address_, port_, code_, display_;
};

int UsageError(std::string_view message) {
    std::cerr << "prelume-query: " << message << "\n" << kUsage;
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");

    prelume::QuerySettings settings;
    std::vector<std::string> fields;
    try {
        const prelume::CommandLine line({argv + 1, argv + argc}, {"--decimal-separator", "--timeout-ms"}, {});
        if (line.Help()) {
            std::cout << kUsage;
            return 0;
        }
        if (const auto separator = line.Value("--decimal-separator")) {
            if (separator->empty()) return UsageError("--decimal-separator must not be empty");
            settings.decimalSeparator = *separator;
        }
        if (const auto text = line.Value("--timeout-ms")) {
            const auto ms = text->size() <= 12 ? prelume::ParseDigits<long long>(*text) : std::nullopt;
            if (!ms || *ms == 0) return UsageError("--timeout-ms needs a positive whole number");
            settings.timeout = std::chrono::milliseconds(*ms);
        }
        fields = line.Positional();
    } catch (const prelume::CommandLineError& e) {
        return UsageError(e.what());
    }
    if (fields.size() != 3) return UsageError("expected ADDRESS PORT CODE");

    ProbeWindow window(fields[0], fields[1], fields[2]);
    try {
        prelume::ConsultarPreco(window, settings);
    } catch (const std::exception& failure) {
        std::cerr << "prelume-query: " << failure.what() << "\n";
        return 1;
    }
    std::fwrite(window.Display().data(), 1, window.Display().size(), stdout);
    std::fputc('\n', stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
