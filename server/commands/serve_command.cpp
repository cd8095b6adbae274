/*
 * Runs the price server from start to stop. The value functions turn flag texts into settings, and
 * ServeCommand reads them all before it touches a socket or the catalogue. It then binds, blocks
 * the stop signals, opens the catalogue, and builds a snapshot, the price service and, with
 * --admin-listen, the shop's page on top of one another. The HTTP server comes last, and the main
 * thread waits in sigwait. Shutdown goes the other way, because the later objects hold references
 * to the earlier ones.
 */
#include "common/decimal.h"
#include "common/printable.h"
#include "common/version.h"
#include "server/admin/admin_server.h"
#include "server/admin/admin_site.h"
#include "server/base/error.h"
#include "server/catalogue/catalogue_address.h"
#include "server/catalogue/demo_catalogue.h"
#include "server/catalogue/snapshot_catalogue.h"
#include "server/commands/command_flags.h"
#include "server/commands/commands.h"
#include "server/commands/pricing_flags.h"
#include "server/http/http_server.h"
#include "server/http/listen_address.h"
#include "server/load/product_rows.h"
#include "server/pages/health.h"
#include "server/pages/metrics.h"
#include "server/pages/price_service.h"
#include "server/stats/lookup_recorder.h"

#include <systemd/sd-daemon.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace prelume::server {

namespace {

constexpr const char* kHelpHead =
    "Usage: prelume-server serve [--listen ADDR:PORT] [--catalogue FILE|postgresql://...]\n"
    "                            [--decimal-separator SEP] [--threads N] [--idle-timeout SECONDS]\n"
    "                            [--head-timeout SECONDS] [--max-connections N] [--per-address-limit N]\n"
    "                            [--log-rate N] [--quiet] [--trusted-proxy ADDR|NET[,...]]\n"
    "                            [--scale-labels LAYOUTS] [--time-zone ZONE] [--now TIME]\n"
    "                            [--promotion-caption TEXT] [--regular-caption TEXT]\n"
    "                            [--max-age DURATION] [--store ID] [--config FILE]\n"
    "\n"
    "Answers GET /barcode?param=CODE with the product's price page, and with status 404\n"
    "and a page without prices for a code that is not in the catalogue.\n"
    "\n";

// Stands apart because ServeCommand prints it between serve's own flags and the pricing flags.
constexpr const char* kConfigHelp =
    "  --config FILE            take the flags not given here from FILE (default\n"
    "                           /etc/prelume/server.conf when it exists; keys in [serve])\n";

constexpr const char* kHelpTail =
    "\n"
    "Also answers GET /health (JSON; 503 when the catalogue is empty or too old) and\n"
    "GET /metrics (Prometheus text format).\n"
    "With --admin-listen, the shop's page (in a browser, behind the password that\n"
    "'prelume-server admin-password' sets) on that address, never the terminals' port.\n"
    "Logs one line per request on standard error: method, target, status, microseconds\n"
    "(and for=ADDR, the client, for a request that came through a trusted proxy).\n"
    "Under systemd (Type=notify) it reports READY=1 once listening and STOPPING=1.\n"
    "Stops on SIGINT or SIGTERM.\n";

// kConfigHelp is spaced by hand to the same column: two spaces, the 13 characters of "--config
// FILE" and 12 more spaces make 27. Change both together.
constexpr std::size_t kHelpColumn = 27;

}  // namespace

namespace {

// The values of serve's own flags, read once for the command and for `config`.
ListenAddress ListenValue(const std::string& text) {
    const auto listen = ParseListenAddress(text);
    if (!listen) throw UsageError("--listen takes ADDR:PORT, not '" + text + "'");
    return *listen;
}

// Parses just as ListenValue does; it is a function of its own so that the error names
// --admin-listen.
ListenAddress AdminListenValue(const std::string& text) {
    const auto listen = ParseListenAddress(text);
    if (!listen) throw UsageError("--admin-listen takes ADDR:PORT, not '" + text + "'");
    return *listen;
}

// Accepts exactly one of two one-character texts, so text[0] exists and is the whole value; an
// empty text is refused like any other.
char SeparatorValue(const std::string& text) {
    if (text != "," && text != ".") throw UsageError("--decimal-separator takes ',' or '.', not '" + text + "'");
    return text[0];
}

std::chrono::seconds MaxAgeValue(const std::string& text) {
    const auto maxAge = ParseDuration(text);
    if (!maxAge) throw UsageError("--max-age takes a duration such as 90s, 15m, 26h or 2d, not '" + text + "'");
    return *maxAge;
}

// The parser explains a refusal through problem. Both that and the typed text pass through
// Printable, since the message ends up on a terminal or in a log.
TrustedProxies TrustedProxyValue(const std::string& text) {
    std::string problem;
    auto proxies = ParseTrustedProxies(text, problem);
    if (!proxies) {
        throw UsageError(
            "--trusted-proxy takes IP addresses or networks separated by commas (10.0.0.5,fd00::/8), not '" +
            Printable(text) + "': " + Printable(problem));
    }
    return *proxies;
}

// StoreIdProblem gives the reason for a refusal, or nothing when the ID is fine; the ID is
// returned as typed.
std::string StoreValue(const std::string& text) {
    if (const auto problem = StoreIdProblem(text)) {
        throw UsageError("--store takes a store's ID as the catalogue keeps it, not '" + Printable(text) +
                         "': " + *problem);
    }
    return text;
}

std::string LookupStatsValue(const std::string& text) {
    if (text.empty()) throw UsageError("--lookup-stats takes a file name");
    return text;
}

// A PEM file for the admin page's HTTPS, read whole.
std::string PemValue(const std::string& flag, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // Inserting a stream buffer that yields no characters sets the fail bit, so an empty file is
    // reported as unreadable too. That is a ServerError, code 1, while a readable file that is not
    // PEM is a usage error, code 2.
    if (!in || !(text << in.rdbuf())) throw ServerError(flag + ": cannot read " + path);
    // The marker may stand anywhere, as PEM files can carry text before their first block.
    if (text.str().find("-----BEGIN ") == std::string::npos)
        throw UsageError(flag + " takes a PEM file (-----BEGIN ...), not " + path);
    return text.str();
}

// The admin page's flags go together: HTTPS needs both files, and the page.
void CheckServeTogether(const CommandLine& line) {
    const bool certificate = line.Value("--admin-certificate").has_value();
    const bool key = line.Value("--admin-key").has_value();
    // Unequal means that one of the two was given without the other. After this line both are
    // present or both absent, so the next one needs to look at the certificate alone.
    if (certificate != key) throw UsageError("--admin-certificate and --admin-key go together");
    if (certificate && !line.Value("--admin-listen")) throw UsageError("--admin-certificate needs --admin-listen");
}

// Where the lookup statistics are kept when --lookup-stats is not given: the
// service's state folder, else the user's.
std::string DefaultLookupStats() {
    // systemd sets STATE_DIRECTORY for a unit with StateDirectory= and separates several folders
    // with colons; the first is taken, so "/var/lib/a:/var/lib/b" gives "/var/lib/a/lookups.db". A
    // variable that is set but empty counts as unset, here and below.
    if (const char* state = std::getenv("STATE_DIRECTORY"); state && *state) {
        std::string first(state);
        if (const auto colon = first.find(':'); colon != std::string::npos) first.resize(colon);
        return first + "/lookups.db";
    }
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg) return std::string(xdg) + "/prelume/lookups.db";
    const char* home = std::getenv("HOME");
    // Without a usable HOME the path starts at the current folder.
    return std::string(home && *home ? home : ".") + "/.local/state/prelume/lookups.db";
}

// serve's own flags; the pricing flags follow them.
const std::vector<Flag> kServeOwnFlags = {
    {"--listen", "ADDR:PORT", CheckWith<ListenValue>,
     "where to listen (default 127.0.0.1:8080; 0.0.0.0:8080 for\n"
     "the shop's network; port 0 picks a free port)"},
    {"--catalogue", "FILE|postgresql://USER@HOST:PORT/DB", CheckWith<ReadCatalogueAddress>,
     "the catalogue (default $XDG_DATA_HOME/prelume/catalogue.db);\n"
     "a missing file is created with the demo catalogue. A database\n"
     "that cannot be reached at start is an error; while one goes\n"
     "away later, price requests are closed without an answer (the\n"
     "terminal shows 'Erro ao consultar!') and /health answers 503.\n"
     "Its password comes from ~/.pgpass (or PGPASSFILE)\n"
     "or the environment variable PRELUME_CATALOGUE_PASSWORD"},
    {"--decimal-separator", "SEP", CheckWith<SeparatorValue>,
     "',' (default) or '.': must be the terminal's regional\n"
     "decimal separator, or no product is found"},
    {"--threads", "N", CheckWith<PositiveCount>, "worker threads (default: number of processors)"},
    {"--idle-timeout", "SECONDS", CheckWith<PositiveCount>, "close connections silent this long (default 10)"},
    {"--head-timeout", "SECONDS", CheckWith<PositiveCount>,
     "close a connection whose request line and headers have not\n"
     "all arrived this long after it opened (default 5)"},
    {"--max-connections", "N", CheckWith<PositiveCount>,
     "open connections; one more closes the oldest that has not\n"
     "sent its request yet or does not read its answer (default 1000)"},
    {"--per-address-limit", "N", CheckWith<PositiveCount>,
     "open connections from one client address; one more closes\n"
     "the oldest of them that has not sent its request yet or does\n"
     "not read its answer (default 100)"},
    {"--log-rate", "N", CheckWith<PositiveCount>,
     "access log lines a second from one client address; more\n"
     "are counted, not logged (default 100)"},
    {"--quiet", "", nullptr, "no access log"},
    {"--trusted-proxy", "ADDR|NET[,...]", CheckWith<TrustedProxyValue>,
     "reverse proxies in front of the server (addresses or networks:\n"
     "10.0.0.5,10.1.0.0/16,fd00::/8): their connections are not held\n"
     "to --per-address-limit, and the client address each request\n"
     "is forwarded for (the last one of X-Forwarded-For, which the\n"
     "proxy adds) is logged as for=ADDR and counted for that limit\n"
     "while the request is served. Ignored from any other peer\n"
     "(default: none)"},
    {"--max-age", "DURATION", CheckWith<MaxAgeValue>,
     "GET /health answers 503 when the last import or sync is older\n"
     "(90s, 15m, 26h, 2d; default: any age is healthy)"},
    {"--store", "ID", CheckWith<StoreValue>,
     "answer as this store of a chain: each code with the store's\n"
     "own row (the catalogue's store column) where it has one,\n"
     "else with the chain's (default: the chain's rows only)"},
    {"--admin-listen", "ADDR:PORT", CheckWith<AdminListenValue>,
     "open the shop's page (a browser; Portuguese) on this address,\n"
     "a listener of its own (default: off; 127.0.0.1:8081 for this\n"
     "machine only). Its password: prelume-server admin-password"},
    {"--admin-certificate", "FILE", CheckWith<PemValue>, "the shop's page over HTTPS: its certificate (PEM)"},
    {"--admin-key", "FILE", CheckWith<PemValue>, "and the certificate's private key (PEM)"},
    {"--lookup-stats", "FILE", CheckWith<LookupStatsValue>,
     "where the shop's page keeps its lookup statistics (an SQLite\n"
     "file of this server's; default $STATE_DIRECTORY/lookups.db,\n"
     "else $XDG_STATE_HOME/prelume/lookups.db)"},
};

}  // namespace

// Joins serve's own flags with the pricing flags into the list that the command line is read
// against. kServeOwnFlags is defined above in the same file and is therefore initialized first;
// the pricing flags come from a function call, so they do not depend on the order in which globals
// of different files are set up.
const CommandFlags kServeFlags = [] {
    CommandFlags flags{kServeOwnFlags};
    flags.checkTogether = CheckServeTogether;
    const std::vector<Flag> pricing = PricingFlags();
    flags.flags.insert(flags.flags.end(), pricing.begin(), pricing.end());
    return flags;
}();

// Returns after SIGINT or SIGTERM, or throws if the start fails. The order of the steps below
// matters: settings, sockets, signal mask, catalogue, services, then the listener.
void ServeCommand(const std::vector<std::string>& args) {
    const CommandLine line = ReadCommandLine(args, kServeFlags);
    if (line.Help()) {
        // Prints the two flag lists separately rather than kServeFlags, to fit the --config text
        // between them.
        std::fputs((kHelpHead + FlagsHelp(kServeOwnFlags, kHelpColumn) + kConfigHelp +
                    FlagsHelp(PricingFlags(), kHelpColumn) + kHelpTail)
                       .c_str(),
                   stdout);
        return;
    }
    if (!line.Positional().empty()) throw UsageError("serve takes no argument '" + line.Positional().front() + "'");

    // The defaults are written as flag texts and take the same path as typed values.
    const ListenAddress listen = ListenValue(line.Value("--listen").value_or("127.0.0.1:8080"));
    const std::string separator(1, SeparatorValue(line.Value("--decimal-separator").value_or(",")));
    HttpOptions options;
    // hardware_concurrency may return 0 when the number is unknown; max turns that, and a single
    // processor, into 2 threads.
    options.threads = PositiveNumber(line, "--threads", std::max(2u, std::thread::hardware_concurrency()));
    options.idleTimeoutSeconds = PositiveNumber(line, "--idle-timeout", 10);
    options.headTimeoutSeconds = PositiveNumber(line, "--head-timeout", 5);
    options.maxConnections = PositiveNumber(line, "--max-connections", 1000);
    options.perAddressLimit = PositiveNumber(line, "--per-address-limit", 100);
    options.logLinesPerSecond = PositiveNumber(line, "--log-rate", 100);
    options.accessLog = !line.Has("--quiet");
    if (const auto proxies = line.Value("--trusted-proxy")) options.trustedProxies = TrustedProxyValue(*proxies);
    HealthSettings healthSettings;
    healthSettings.decimalSeparator = separator[0];
    if (const auto maxAge = line.Value("--max-age")) healthSettings.maxAge = MaxAgeValue(*maxAge);
    const std::string store = StoreValue(line.Value("--store").value_or(""));
    // The health settings get a store only if the flag was given, so they can tell "no store" from
    // a store's name, while the local store is a plain string in both cases.
    if (line.Value("--store")) healthSettings.store = store;
    const CatalogueAddress address = ReadCatalogueAddress(line.Value("--catalogue").value_or(DefaultCataloguePath()));
    PricingOptions pricing = ReadPricingOptions(line);
    // Has to come before the PEM files are read below: it guarantees that --admin-key has a value
    // wherever --admin-certificate has one, and that value is dereferenced without a further test.
    CheckServeTogether(line);
    const std::optional<ListenAddress> adminListen =
        line.Value("--admin-listen") ? std::optional(AdminListenValue(*line.Value("--admin-listen"))) : std::nullopt;
    AdminServerOptions adminOptions;
    if (const auto certificate = line.Value("--admin-certificate")) {
        adminOptions.tls = AdminTls{PemValue("--admin-certificate", *certificate),
                                    PemValue("--admin-key", *line.Value("--admin-key"))};
    }
    // Worked out and checked even without --admin-listen, though the file is used only for the
    // shop's page.
    const std::string lookupStats = LookupStatsValue(line.Value("--lookup-stats").value_or(DefaultLookupStats()));

    // Bind first: a busy port should not leave a new demo catalogue behind.
    ListeningSocket socket = OpenListeningSocket(listen);
    // Stays empty without --admin-listen; from here on, its presence is what switches the shop's
    // page on.
    std::optional<ListeningSocket> adminSocket;
    if (adminListen) {
        adminSocket = OpenListeningSocket(*adminListen);
        // Compares the addresses the opened sockets report, not the flag texts.
        if (adminSocket->address == socket.address)
            throw UsageError(
                "--admin-listen must differ from --listen: the shop's page never shares the terminals' port");
    }

    RaiseOpenFileLimit();
    std::signal(SIGPIPE, SIG_IGN);  // a closed log pipe must not kill the server
    // The signals are taken by sigwait below, never by another thread: blocked
    // before the first thread starts (the catalogue's watcher), since threads
    // inherit the mask. One that comes while the catalogue is read stops the
    // server as soon as it is up.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    // A blocked signal stays pending instead of ending the process, and sigwait collects it later.
    // Starting a thread above this line would leave that thread open to the signals, with their
    // default action.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    // The demo catalogue is for a first try on one machine; a chain's
    // database starts empty, and /health says so.
    std::size_t demoProducts = 0;
    // The callback runs to fill a newly created catalogue; its product count leaves through
    // demoProducts for the message below.
    if (CreateMissingCatalogue(address, [&](Catalogue& fresh) { demoProducts = LoadDemoCatalogue(fresh); }) ==
        Creation::kCreated) {
        Report("created the demo catalogue at " + address.target + " (" + std::to_string(demoProducts) + " products)");
    }
    // Declared before the snapshot that is built on it, so it is destroyed after it. The shop's
    // page is given this catalogue as well as the snapshot.
    const std::unique_ptr<Catalogue> underneath = OpenCatalogue(address);
    SnapshotCatalogue::Options snapshotOptions;
    snapshotOptions.warn = [](const std::string& warning) { Report(warning); };
    snapshotOptions.store = store;
    // True for a PostgreSQL address: while the database is away, price requests go unanswered
    // instead of being served from the last snapshot. A file catalogue leaves it off.
    snapshotOptions.unavailableWhileSourceFails = address.postgres;
    SnapshotCatalogue catalogue(*underneath, snapshotOptions);
    // Taken once, for the "listening on" line; later loads do not change it.
    const std::size_t count = catalogue.Count();
    // pricing is moved from here and must not be read afterwards.
    PriceService service(catalogue, separator[0], std::move(pricing), store);
    const Health health(catalogue, healthSettings);
    Metrics metrics;
    service.Monitor(health, metrics);

    // The shop's page and its lookup statistics, only when asked for.
    std::unique_ptr<LookupRecorder> lookups;
    // lookups, site and admin are declared in the order in which they depend on one another, so
    // that an exception during the start also destroys them from the last to the first.
    std::unique_ptr<AdminSite> site;
    std::unique_ptr<AdminServer> admin;
    if (adminSocket) {
        RecorderOptions recorderOptions;
        // The recorder's callbacks hold references to catalogue and service. Both are declared
        // earlier in this function and so outlive the recorder.
        recorderOptions.changeMark = [&catalogue] { return catalogue.ChangeMark(); };
        recorderOptions.isFound = [&service](std::string_view code) {
            // A catalogue that cannot answer counts as "not found" here, so that its error does
            // not escape into the recorder.
            try {
                return service.Lookup(code).has_value();
            } catch (const CatalogueError&) {
                return false;
            }
        };
        recorderOptions.warn = [](const std::string& warning) { Report(warning); };
        lookups = std::make_unique<LookupRecorder>(lookupStats, recorderOptions);
        // Connected before the HTTP server exists, so no request is served without being counted.
        // The service uses the recorder's counter from now on, which is why the recorder is kept
        // until that server is gone.
        service.CountLookups(lookups->Counter());
        AdminSettings settings;
        settings.version = kVersion;
        // The terminals' address as bound, so with port 0 in --listen the page can name the port
        // that was really picked.
        settings.terminalsAddress = socket.address;
        settings.store = store;
        settings.decimalSeparator = separator[0];
        settings.maxAge = healthSettings.maxAge;
        settings.https = adminOptions.tls.has_value();
        settings.started = std::time(nullptr);
        site = std::make_unique<AdminSite>(catalogue, *underneath, service, health, address, lookups.get(), settings,
                                           [](const std::string& line) { Report(line); });
        // Takes over the socket's descriptor; the address stays behind in adminSocket and is still
        // read for the message below.
        admin = std::make_unique<AdminServer>(*site, std::move(adminSocket->fd), adminOptions);
        Report(std::string("shop's page on ") + (settings.https ? "https://" : "http://") + adminSocket->address +
               " (lookup statistics in " + lookups->StorePath() + ")");
    }

    {
        // The block sets the server's lifetime: its destructor runs at the closing brace, before
        // site and lookups are released. Only the descriptor is moved out of socket, so
        // socket.address can still be printed.
        const HttpServer server(service, std::move(socket.fd), options);
        Report("listening on " + socket.address + " (catalogue " + address.shown + ", " + std::to_string(count) +
               " products" + (store.empty() ? "" : ", store '" + Printable(store) + "'") + ", decimal separator '" +
               separator + "')");
        int signal = 0;
        // No-ops unless systemd started the server (Type=notify).
        sd_notify(0, ("READY=1\nSTATUS=listening on " + socket.address).c_str());
        // Blocks the main thread while others serve. A signal that came during the start is
        // already pending, and then this returns at once.
        sigwait(&stop, &signal);
        sd_notify(0, "STOPPING=1");
        // The set holds two signals, so whatever is not SIGINT is SIGTERM.
        Report(std::string("stopping (") + (signal == SIGINT ? "SIGINT" : "SIGTERM") + ")");
        // Closes the shop's page while the price server is still up; it goes before site, to which
        // it holds a reference.
        admin.reset();
    }
    // site was given a raw pointer to the recorder, so it has to go first.
    site.reset();
    // Released while service and catalogue are still alive, since the recorder's callbacks use
    // both. "stopped" is reported after it is gone.
    lookups.reset();
    Report("stopped");
}

}  // namespace prelume::server
