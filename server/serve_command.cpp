/*
 * Runs the price page server from its command line to its shutdown. ServeCommand checks the flags,
 * binds the socket, makes the demo catalogue when the file is missing, then opens the catalogue
 * and starts the HTTP server over a PriceService. From there the calling thread just waits for
 * SIGINT or SIGTERM. Bad flags end in UsageError before the socket is bound, and the signals must
 * be blocked before the server exists.
 */
#include "common/decimal.h"
#include "server/command_line.h"
#include "server/commands.h"
#include "server/demo_catalogue.h"
#include "server/http_server.h"
#include "server/listen_address.h"
#include "server/price_service.h"
#include "server/sqlite_catalogue.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace prelume::server {

namespace {

constexpr const char* kHelp =
    "Usage: prelume-server serve [--listen ADDR:PORT] [--catalogue FILE] [--decimal-separator SEP]\n"
    "                            [--threads N] [--idle-timeout SECONDS] [--quiet]\n"
    "\n"
    "Answers GET /barcode?param=CODE with the product's price page, and with status 404\n"
    "and a page without prices for a code that is not in the catalogue.\n"
    "\n"
    "  --listen ADDR:PORT       where to listen (default 127.0.0.1:8080; 0.0.0.0:8080 for\n"
    "                           the shop's network; port 0 picks a free port)\n"
    "  --catalogue FILE         the catalogue (default $XDG_DATA_HOME/prelume/catalogue.db);\n"
    "                           a missing file is created with the demo catalogue\n"
    "  --decimal-separator SEP  ',' (default) or '.': must be the terminal's regional\n"
    "                           decimal separator, or no product is found\n"
    "  --threads N              worker threads (default: number of processors)\n"
    "  --idle-timeout SECONDS   close connections silent this long (default 10)\n"
    "  --quiet                  no access log\n"
    "\n"
    "Logs one line per request on standard error: method, target, status, microseconds.\n"
    "Stops on SIGINT or SIGTERM.\n";

// An absent flag gives `fallback` as it is. A given one must lie in 1 to 100000, so "0" and
// "100001" throw a UsageError that names the flag.
unsigned PositiveNumber(const std::optional<std::string>& text, const std::string& flag, unsigned fallback) {
    if (!text) return fallback;
    const std::optional<unsigned> value = ParseDigits<unsigned>(*text);
    if (!value || *value == 0 || *value > 100000) {
        throw UsageError(flag + " takes a positive whole number, not '" + *text + "'");
    }
    return *value;
}

}  // namespace

int ServeCommand(const std::vector<std::string>& args) {
    const CommandLine line(args, {"--listen", "--catalogue", "--decimal-separator", "--threads", "--idle-timeout"},
                           {"--quiet"});
    // Answered before the values are checked, so --help works next to a malformed --listen.
    if (line.Help()) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (!line.Positional().empty()) throw UsageError("serve takes no argument '" + line.Positional().front() + "'");

    const std::string listenText = line.Value("--listen").value_or("127.0.0.1:8080");
    const auto listen = ParseListenAddress(listenText);
    if (!listen) throw UsageError("--listen takes ADDR:PORT, not '" + listenText + "'");
    const std::string separator = line.Value("--decimal-separator").value_or(",");
    if (separator != "," && separator != ".") {
        throw UsageError("--decimal-separator takes ',' or '.', not '" + separator + "'");
    }
    HttpOptions options;
    // hardware_concurrency may return 0 when the count is unknown; the default is then 2, as it is
    // on a single processor.
    options.threads =
        PositiveNumber(line.Value("--threads"), "--threads", std::max(2u, std::thread::hardware_concurrency()));
    options.idleTimeoutSeconds = PositiveNumber(line.Value("--idle-timeout"), "--idle-timeout", 10);
    options.accessLog = !line.Has("--quiet");
    const std::string path = line.Value("--catalogue").value_or(DefaultCataloguePath());

    // Bind first: a busy port should not leave a new demo catalogue behind.
    const ListeningSocket socket = OpenListeningSocket(*listen);

    if (!std::filesystem::exists(path)) {
        CreateParentDirectory(path);
        // `fresh` goes out of scope with this block, so the new file is closed before it is opened
        // again below as an existing catalogue.
        SqliteCatalogue fresh(path, SqliteCatalogue::Open::kCreateIfMissing);
        const auto demo = DemoProducts();
        fresh.Load(LoadMode::kReplace, [&](const Catalogue::Put& put) {
            for (const Product& p : demo) put(p);
        });
        std::fprintf(stderr, "prelume-server: created the demo catalogue at %s (%zu products)\n", path.c_str(),
                     demo.size());
    }
    SqliteCatalogue catalogue(path, SqliteCatalogue::Open::kExisting);
    const std::size_t count = catalogue.Count();
    // The check above leaves "," or ".", so the first character is the whole separator.
    const PriceService service(catalogue, separator[0]);

    std::signal(SIGPIPE, SIG_IGN);  // a closed log pipe must not kill the server
    // The signals are taken by sigwait below, never by a worker thread.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    // A new thread inherits the signal mask of the one that starts it, so this must come before
    // HttpServer is made. With the signals unblocked, their default action would end the process
    // without passing through the shutdown below.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    {
        // The inner block destroys the server before "stopped" is logged. Socket, catalogue and
        // service are declared outside it, so they outlive the server that was given them.
        const HttpServer server(service, socket.fd, options);
        std::fprintf(stderr, "prelume-server: listening on %s (catalogue %s, %zu products, decimal separator '%s')\n",
                     socket.address.c_str(), path.c_str(), count, separator.c_str());
        int signal = 0;
        sigwait(&stop, &signal);
        std::fprintf(stderr, "prelume-server: stopping (%s)\n", signal == SIGINT ? "SIGINT" : "SIGTERM");
    }
    std::fprintf(stderr, "prelume-server: stopped\n");
    return 0;
}

void PrintError(const std::string& message) { std::fprintf(stderr, "prelume-server: %s\n", message.c_str()); }

}  // namespace prelume::server
