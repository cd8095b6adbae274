// prelume-query: runs the terminal's price query without a window and prints
// what the display would show.
#include "common/command_line.h"
#include "common/decimal.h"
#include "common/version.h"
#include "lookup/positive_number.h"
#include "lookup/price_query.h"
#include "tools/query/program_io.h"

#include <chrono>
#include <clocale>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kUsage =
    "usage: prelume-query [--decimal-separator SEP] [--timeout-ms MS] [--check] ADDRESS PORT CODE\n"
    "       prelume-query --version\n"
    "Asks the price server at ADDRESS:PORT for CODE as the terminal does and prints\n"
    "the display text (UTF-8, CR LF inside) followed by one LF.\n"
    "  --decimal-separator SEP  separator of the price number test (default: the locale's)\n"
    "  --timeout-ms MS          bound of each wait of the exchange (default: 60000)\n"
    "  --check                  the same output, and an exit status for monitoring tools:\n"
    "                           0 found, 1 not found, 2 no answer (the terminal would show\n"
    "                           'Erro ao consultar!': server down, time-out), 3 wrong usage\n"
    "  --version                print the version\n"
    "Without --check: 0 done (found or not), 1 failed, 2 wrong usage.\n"
    "When a price fails the number test with this separator but passes with the other\n"
    "one, a note on standard error says so: the server's separator is not the locale's.\n";

// Exit statuses of --check, in the order monitoring plugins use (OK, WARNING,
// CRITICAL, UNKNOWN).
constexpr int kCheckFound = 0;
constexpr int kCheckNotFound = 1;
constexpr int kCheckNoAnswer = 2;
constexpr int kCheckUsage = 3;

// The display, kept in memory; the final text is printed at the end.
class ProbeWindow : public prelume::QueryWindow {
public:
    // Address, port and code stay fixed for the run; the query reads them through the getters, as
    // it would from a window's fields.
    ProbeWindow(std::string address, std::string port, std::string code)
        : address_(std::move(address)), port_(std::move(port)), code_(std::move(code)) {}
    std::string AddressText() const override { return address_; }
    std::string PortText() const override { return port_; }
    std::string CodeText() const override { return code_; }
    // Each call replaces the text, so only the last one set is printed and judged for the exit
    // status.
    void SetDisplayText(const std::string& text) override { display_ = text; }
    void RedrawDisplay() override {}
    const std::string& Display() const { return display_; }

private:
    std::string address_, port_, code_, display_;
};

// Set before the command line is parsed, because UsageError reads it and parsing itself can fail.
bool checking = false;  // --check: the exit status tells found, not found, no answer

int UsageError(std::string_view message) {
    prelume::WriteError("prelume-query: " + std::string(message) + "\n" + std::string(kUsage));
    // Under --check, 2 already means no answer, so wrong usage moves to 3.
    return checking ? kCheckUsage : 2;
}

// Compared with the whole display text, so it must match the query's own message byte for byte;
// any difference would make a missing product count as found.
std::string NotFoundText(const std::string& code) { return "O produto " + code + " não foi encontrado!"; }

// The decimal separator of the number test.
std::string UsedSeparator(const prelume::QuerySettings& settings) {
    // An empty setting stands for the locale's separator.
    return settings.decimalSeparator.empty() ? prelume::LocaleDecimalSeparator() : settings.decimalSeparator;
}

}  // namespace

int main(int argc, char** argv) {
    // A C program starts in the "C" locale; this call adopts the user's, which the default decimal
    // separator depends on.
    std::setlocale(LC_ALL, "");

    prelume::QuerySettings settings;
    std::vector<std::string> fields;
    try {
        const std::vector<std::string> args = prelume::ProgramArguments(argc, argv);
        // A first pass for --check alone, ahead of the real parsing, so that an error thrown there
        // already gets the right exit status. It stops at "--", after which arguments are no
        // longer options.
        for (const std::string& arg : args) {
            if (arg == "--") break;
            checking = checking || arg == "--check";
        }
        const prelume::CommandLine line(args, {"--decimal-separator", "--timeout-ms"}, {"--check", "--version"});
        if (line.Has("--version")) {
            prelume::WriteOutput("prelume-query " + std::string(prelume::kVersion) + "\n");
            return 0;
        }
        if (line.Help()) {
            prelume::WriteOutput(kUsage);
            return 0;
        }
        if (const auto separator = line.Value("--decimal-separator")) {
            // Empty would silently mean the locale's separator, so it is refused when given
            // explicitly.
            if (separator->empty()) return UsageError("--decimal-separator must not be empty");
            settings.decimalSeparator = *separator;
        }
        if (const auto text = line.Value("--timeout-ms")) {
            // Twelve digits at most: 999999999999 ms is about 31 years and still fits 64 bits when
            // counted in nanoseconds. The limit counts characters, so leading zeros use it up too.
            const auto ms = text->size() <= 12 ? prelume::ParseDigits<long long>(*text) : std::nullopt;
            if (!ms || *ms == 0) return UsageError("--timeout-ms needs a positive whole number");
            settings.timeout = std::chrono::milliseconds(*ms);
        }
        fields = line.Positional();
    } catch (const prelume::CommandLineError& e) {
        return UsageError(e.what());
    }
    // Checked after --version and --help have returned, since those need no fields.
    if (fields.size() != 3) return UsageError("expected ADDRESS PORT CODE");

    // The most common set-up mistake is a server that writes prices with the
    // other separator. The first price of the one page read is kept, to try
    // the number test on it with that separator: the server sees exactly the
    // terminal's one request.
    std::optional<std::string> firstPrice;
    // The callback writes to the local by reference, so firstPrice has to outlive the query. It
    // stays empty when no price is reported.
    settings.firstPriceRead = [&firstPrice](const std::string& preco1) { firstPrice = preco1; };
    ProbeWindow window(fields[0], fields[1], fields[2]);
    try {
        prelume::ConsultarPreco(window, settings);
    } catch (const std::exception& failure) {
        prelume::WriteError("prelume-query: " + std::string(failure.what()) + "\n");
        // An exception leaves no result to judge, so it counts as no answer under --check and as a
        // plain failure otherwise.
        return checking ? kCheckNoAnswer : 1;
    }
    // The query reports these two outcomes only as display text, so they are recognised by
    // comparing it whole.
    const bool noAnswer = window.Display() == prelume::kErrorText;
    const bool notFound = window.Display() == NotFoundText(fields[2]);
    // The note needs a price that was read and yet ended as not found; a page without a price
    // gives nothing to try.
    if (notFound && firstPrice) {
        const std::string used = UsedSeparator(settings);
        // A comma is swapped for a point, and anything else for a comma.
        const std::string other = used == "," ? "." : ",";
        if (prelume::IsPositiveNumber(*firstPrice, other)) {
            // Goes to standard error, so standard output carries the display text alone and the
            // exit status is unaffected.
            prelume::WriteError("prelume-query: the first price reads as a number only with '" + other +
                                "' as decimal separator, not with '" + used +
                                "': the server's separator (its --decimal-separator) and the one used here (the "
                                "locale's LC_NUMERIC, or --decimal-separator) disagree, and a terminal with this one "
                                "shows every product as not found\n");
        }
    }
    // Lost output overrides the result: under --check even a found product then ends with 2.
    if (!prelume::WriteOutput(window.Display() + "\n")) return checking ? kCheckNoAnswer : 1;
    // Without --check the status says only that the query ran and its text was printed, whatever
    // that text says.
    if (!checking) return 0;
    // Found is what remains once the two known messages are ruled out.
    return noAnswer ? kCheckNoAnswer : notFound ? kCheckNotFound : kCheckFound;
}
