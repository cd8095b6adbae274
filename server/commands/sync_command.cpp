#include "common/decimal.h"
#include "server/base/error.h"
#include "server/base/password.h"
#include "server/catalogue/catalogue_address.h"
#include "server/commands/command_flags.h"
#include "server/commands/commands.h"
#include "server/commands/progress_bar.h"
#include "server/load/product_rows.h"
#include "server/load/sync_load.h"
#include "server/sources/open_source.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>

namespace prelume::server {

namespace {

constexpr const char* kHelp =
    "Usage: prelume-server sync --source URI --query-file FILE.sql [--catalogue FILE|postgresql://...]\n"
    "                           [--connect-timeout SECONDS] [--read-timeout SECONDS] [--allow-empty]\n"
    "                           [--follow [--every SECONDS]]\n"
    "\n"
    "Replaces the catalogue with the rows of a query run on the shop's own database,\n"
    "read in one read transaction (one snapshot) and written in one transaction: products\n"
    "gone from the source are gone from the catalogue. Only the rows that differ are\n"
    "written; a sync that finds nothing new writes nothing. --follow keeps syncing.\n"
    "The query, in the database's own SQL, returns the columns of an import file, by name:\n"
    "  barcode, description, price1   required (NULL there is a problem)\n"
    "  label1, label2, price2         optional (NULL: absent)\n"
    "  store                          optional: the store whose own row this is; NULL or\n"
    "                                 empty: the chain's row (serve --store)\n"
    "Prices may be numeric, decimal or text ('24.90', '24,90', '24.900'); a fraction of a\n"
    "cent is refused. Every row is checked as an import's; any bad row is reported with\n"
    "its number, barcode and column, and nothing is synced.\n"
    "\n"
    "Sources:\n"
    "  postgresql://USER@HOST:PORT/DB?...           PostgreSQL (libpq URI)\n"
    "  mysql://USER@HOST:PORT/DB[?socket=PATH]      MariaDB or MySQL (also mariadb://)\n"
    "  odbc:DSN=NAME;...  or  odbc:Driver=...;...   any ODBC data source (unixODBC)\n"
    "  sqlite:///path/to/file.db                    an SQLite file\n"
    "A source with a password in it is refused: the command line is seen by every user.\n"
    "The password comes from the database's own files (~/.pgpass or PGPASSFILE; ~/.my.cnf,\n"
    "group [client] or [prelume]; odbc.ini) or from the environment variable\n"
    "PRELUME_SOURCE_PASSWORD.\n"
    "\n";

// The query, without the blanks and semicolons after it (one statement is sent).
std::string ReadQuery(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    if (!file || !(text << file.rdbuf())) throw ServerError("cannot read " + path + ": " + std::strerror(errno));
    std::string query = text.str();
    while (!query.empty() && std::strchr(" \t\r\n;", query.back())) query.pop_back();
    if (query.empty()) throw ServerError(path + " holds no query");
    return query;
}

}  // namespace

namespace {

// The seconds between two syncs of --follow, and the longest wait while the
// source fails.
constexpr unsigned kDefaultEvery = 2;
constexpr unsigned kLongestWait = 60;

// A source without its query configures a sync that cannot run.
void CheckSyncFlagsTogether(const CommandLine& line) {
    if (line.Value("--source") && !line.Value("--query-file")) throw UsageError("sync needs --query-file");
}

}  // namespace

// The query file is read by its check too: a file that cannot be read is
// found by `config`, as by sync itself.
const CommandFlags kSyncFlags = {
    {
        {"--source", "URI", CheckWith<ParseSourceAddress>, "the shop's database"},
        {"--query-file", "FILE.sql", CheckWith<ReadQuery>, "the query (one SELECT)"},
        {"--catalogue", "FILE|postgresql://USER@HOST:PORT/DB", CheckWith<ReadCatalogueAddress>,
         "the catalogue (default $XDG_DATA_HOME/prelume/catalogue.db);\n"
         "a missing file is created, a database without the catalogue's\n"
         "tables gets them; its password comes from ~/.pgpass (or\n"
         "PGPASSFILE) or the environment variable\n"
         "PRELUME_CATALOGUE_PASSWORD"},
        {"--connect-timeout", "SECONDS", CheckWith<PositiveSeconds>,
         "the longest wait for the connection (default 10)"},
        {"--read-timeout", "SECONDS", CheckWith<PositiveSeconds>,
         "the longest the database may stay silent, before the first\n"
         "row and between rows (default 60)"},
        {"--allow-empty", "", nullptr, "let a query without rows empty the catalogue"},
        {"--follow", "", nullptr,
         "keep syncing: run the query again and again, writing only\n"
         "what differs, until stopped (the follow service)"},
        {"--every", "SECONDS", CheckWith<PositiveSeconds>,
         "with --follow: the seconds between two syncs (default 2);\n"
         "while the source fails, up to 60; a single sync ignores it"},
    },
    CheckSyncFlagsTogether};

void SyncCommand(const std::vector<std::string>& args) {
    const CommandLine line = ReadCommandLine(args, kSyncFlags);
    if (line.Help()) {
        std::fputs((kHelp + FlagsHelp(kSyncFlags.flags, 28)).c_str(), stdout);
        return;
    }
    const std::optional<std::string> uri = line.Value("--source");
    const std::optional<std::string> queryFile = line.Value("--query-file");
    // Each value that is given is checked, also where the other is missing
    // (a config file without a source configures no sync).
    const std::optional<SourceAddress> source = uri ? std::optional(ParseSourceAddress(*uri)) : std::nullopt;
    const CatalogueAddress catalogueAddress =
        ReadCatalogueAddress(line.Value("--catalogue").value_or(DefaultCataloguePath()));
    SourceOptions options;
    options.connectTimeout = std::chrono::seconds(PositiveNumber(line, "--connect-timeout", 10, "seconds"));
    options.readTimeout = std::chrono::seconds(PositiveNumber(line, "--read-timeout", 60, "seconds"));
    CheckSyncFlagsTogether(line);
    const std::string query = queryFile ? ReadQuery(*queryFile) : "";
    if (!line.Positional().empty()) throw UsageError("sync takes no file name: the query comes from --query-file");
    if (!uri) throw UsageError("sync needs --source");
    if (!queryFile) throw UsageError("sync needs --query-file");
    const SourceAddress& address = *source;
    if (const char* password = std::getenv(kSourcePasswordVariable)) options.password = password;
    const bool allowEmpty = line.Has("--allow-empty");

    const bool follow = line.Has("--follow");
    const unsigned every = PositiveNumber(line, "--every", kDefaultEvery, "seconds");
    // --every alone is no mistake: [sync] of the config file serves the
    // timer's single syncs and the follow service alike.

    // One sync, the whole query against the catalogue: only what differs is written.
    const auto syncOnce = [&](bool showProgress) {
        ImportReport report;
        try {
            // The source first: a database that cannot be reached leaves the catalogue untouched.
            const std::unique_ptr<SourceRows> source = OpenSource(address, query, options);
            SyncLoad load(*source, report);
            const auto syncInto = [&](Catalogue& catalogue) {
                // The products of the last load stand for 100 %.
                ProgressBar progress(showProgress ? catalogue.Count() : 0, {"syncing", 10000, showProgress});
                report.changes =
                    load.Into(catalogue, address.shown, allowEmpty, [&](std::uint64_t rows) { progress.Update(rows); });
                progress.Finish();
            };
            LoadCatalogue(catalogueAddress, syncInto, "sync: run the sync again");
        } catch (const UsageError&) {
            throw;
        } catch (const ImportError& e) {
            std::vector<std::string> problems;
            for (const std::string& problem : e.problems) problems.push_back(Blotted(problem, options.password));
            SyncError failure(std::move(problems), e.total);
            failure.file = address.shown;
            throw failure;
        } catch (const ServerError& e) {
            SyncError failure({Blotted(e.what(), options.password)}, 1);
            failure.file = address.shown;
            throw failure;
        }
        return report;
    };

    if (!follow) {
        const auto started = std::chrono::steady_clock::now();
        const ImportReport report = syncOnce(true);
        const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        char took[32];
        std::snprintf(took, sizeof took, "%.1f s", seconds);
        ReportLoad("synced " + std::to_string(report.products) + " products from " + address.shown + " into " +
                       catalogueAddress.shown + " in " + took,
                   report);
        return;
    }

    // Following: a sync every `every` seconds, for as long as it runs (a
    // signal ends it; a sync cut off leaves the catalogue as it was). What a
    // sync changed is said; a sync that changed nothing says nothing. A
    // failure is said once, with the wait before the next try, which grows
    // to at most kLongestWait while it goes on; the catalogue is not touched
    // meanwhile, and the first sync that works again says so.
    Report("following " + address.shown + " into " + catalogueAddress.shown + ": a sync every " +
           std::to_string(every) + " s, only what differs is written");
    std::string failing;
    unsigned wait = every;
    for (;;) {
        try {
            const ImportReport report = syncOnce(false);
            if (!failing.empty()) Report("the sync from " + address.shown + " works again");
            failing.clear();
            wait = every;
            if (report.changes.Changed()) {
                ReportLoad("synced " + std::to_string(report.products) + " products from " + address.shown, report);
            }
        } catch (const SyncError& e) {
            std::string why;
            for (std::string_view problem : e.problems) {
                if (problem.starts_with(": ")) problem.remove_prefix(2);  // a problem of no row
                why += (why.empty() ? "" : "; ") + std::string(problem);
            }
            if (why != failing) {
                Report("nothing synced from " + address.shown + ": " + why + " (the catalogue is left as it is; " +
                       "trying again every " + std::to_string(every) + " to " +
                       std::to_string(std::max(every, kLongestWait)) + " s, said again only when the reason changes)");
            }
            failing = why;
            wait = std::min(std::max(every, kLongestWait), wait * 2);
        }
        std::this_thread::sleep_for(std::chrono::seconds(wait));
    }
}

}  // namespace prelume::server
