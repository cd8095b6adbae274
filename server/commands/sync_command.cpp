#include "common/decimal.h"
#include "server/base/error.h"
#include "server/base/password.h"
#include "server/catalogue/catalogue_address.h"
#include "server/commands/command_flags.h"
#include "server/commands/commands.h"
#include "server/commands/progress_bar.h"
#include "server/load/product_rows.h"
#include "server/load/sync_load.h"
#include "server/sources/change_log.h"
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
    "                           [--follow [--every SECONDS] [--log-poll MILLISECONDS]]\n"
    "       prelume-server sync --setup-source --source URI --query-file FILE.sql --watch TABLE.COLUMN[,...]\n"
    "       prelume-server sync --remove-source-setup --source URI\n"
    "\n"
    "Replaces the catalogue with the rows of a query run on the shop's own database,\n"
    "read in one read transaction (one snapshot) and written in one transaction: products\n"
    "gone from the source are gone from the catalogue. Only the rows that differ are\n"
    "written; a sync that finds nothing new writes nothing. --follow keeps syncing.\n"
    "\n"
    "--setup-source makes a change log in the shop's database (PostgreSQL, MariaDB/MySQL,\n"
    "SQLite): a table prelume_change of the barcodes changed, written by row triggers on\n"
    "the tables --watch names (each TABLE.COLUMN: a table the query reads and its column\n"
    "holding the query's barcode). --follow then reads only the changed barcodes, every\n"
    "--log-poll milliseconds, and trims the log. --remove-source-setup drops it all.\n"
    "Both say what they made or dropped and may be run again.\n"
    "\n"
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

// The most a round of the change log reads by key: more waiting barcodes
// are read by a full diff of the query.
constexpr std::size_t kMostKeyed = 50000;
// The most pairs of the log that a full diff reads, to delete them after it.
constexpr std::size_t kMostTrimmed = 1000000;
constexpr unsigned kDefaultLogPoll = 200;

// --watch as a config file's value is checked without the source's kind:
// a schema is taken here, and refused by the set-up of a kind without one.
void CheckWatches(const std::string& value) { (void)ReadWatches(value, SourceKind::kPostgres); }

// A source without its query configures a sync that cannot run.
void CheckSyncFlagsTogether(const CommandLine& line) {
    if (line.Value("--source") && !line.Value("--query-file") && !line.Has("--remove-source-setup")) {
        throw UsageError("sync needs --query-file");
    }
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
        {"--log-poll", "MILLISECONDS", CheckWith<PositiveCount>,
         "with --follow and a change log: the milliseconds between two\n"
         "reads of the log (default 200)"},
        {"--setup-source", "", nullptr,
         "make the change log and its triggers in the source (with\n"
         "--watch), then stop"},
        {"--watch", "TABLE.COLUMN[,...]", CheckWith<CheckWatches>,
         "with --setup-source: the tables whose changes are logged, each\n"
         "with its column holding the query's barcode (schema.table.column\n"
         "in PostgreSQL)"},
        {"--remove-source-setup", "", nullptr, "drop the change log and its triggers from the source, then stop"},
    },
    CheckSyncFlagsTogether};

namespace {

// "1 row", "2 rows".
std::string Counted(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A failed sync as it is said: its problems with the password blotted out,
// under the source's name.
[[noreturn]] void ThrowSyncError(const std::vector<std::string>& problems, std::size_t total,
                                 const SourceAddress& address, const std::string& password) {
    std::vector<std::string> blotted;
    for (const std::string& problem : problems) blotted.push_back(Blotted(problem, password));
    SyncError failure(std::move(blotted), total);
    failure.file = address.shown;
    throw failure;
}

std::string Joined(const std::vector<std::string>& problems) {
    std::string why;
    for (std::string_view problem : problems) {
        if (problem.starts_with(": ")) problem.remove_prefix(2);  // a problem of no row
        why += (why.empty() ? "" : "; ") + std::string(problem);
    }
    return why;
}

// --setup-source and --remove-source-setup: what each made or dropped, one line each.
void SetUpSource(const CommandLine& line, const SourceAddress& address, const std::string& query,
                 const SourceOptions& options) {
    const bool setUp = line.Has("--setup-source");
    if (setUp && line.Has("--remove-source-setup")) {
        throw UsageError("--setup-source and --remove-source-setup go one at a time");
    }
    const char* flag = setUp ? "--setup-source" : "--remove-source-setup";
    if (line.Has("--follow")) throw UsageError(std::string(flag) + " and --follow go one at a time");
    if (address.kind == SourceKind::kOdbc) {
        throw UsageError(std::string(flag) +
                         ": an ODBC source gets no change log; sync --follow follows it by a full diff every --every "
                         "seconds, which needs nothing made in the source");
    }
    std::vector<ChangeWatch> watches;
    if (setUp) {
        if (query.empty()) throw UsageError("--setup-source needs --query-file");
        const std::optional<std::string> list = line.Value("--watch");
        if (!list) {
            throw UsageError(
                "--setup-source needs --watch TABLE.COLUMN[,...]: the tables the query reads, each with its column "
                "holding the query's barcode");
        }
        watches = ReadWatches(*list, address.kind);
    }
    std::vector<std::string> said;
    try {
        const std::unique_ptr<SourceSession> session = OpenSourceSession(address, options);
        said = setUp ? SetUpChangeLog(*session, address.kind, query, watches) : RemoveChangeLog(*session, address.kind);
    } catch (const SourceError& e) {
        ThrowSyncError({e.what()}, 1, address, options.password);
    }
    if (said.empty()) said.push_back("nothing to remove: " + address.shown + " holds no prelume_change objects");
    for (const std::string& done : said) Report(done);
    if (setUp) {
        Report("the change log of " + address.shown +
               " is ready: sync --follow reads it (restart a running follow so that it starts with a full diff)");
    }
}

// At most `most` pairs (barcode, version) of the change log, read in the session's open transaction.
std::vector<std::pair<std::string, std::string>> ReadLog(SourceSession& session, std::size_t most) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (auto& row : session.Query("SELECT barcode, version FROM prelume_change LIMIT " + std::to_string(most)).rows) {
        if (row.size() == 2 && row[0] && row[1]) pairs.emplace_back(std::move(*row[0]), std::move(*row[1]));
    }
    return pairs;
}

// Deletes the pairs a round applied; a barcode logged again since keeps its newer version.
void TrimLog(SourceSession& session, const std::vector<std::pair<std::string, std::string>>& pairs) {
    constexpr std::size_t kPerStatement = 200;
    for (std::size_t at = 0; at < pairs.size(); at += kPerStatement) {
        std::string sql = "DELETE FROM prelume_change WHERE ";
        for (std::size_t i = at; i < std::min(pairs.size(), at + kPerStatement); ++i) {
            const auto& [barcode, version] = pairs[i];
            if (version.empty() || version.find_first_not_of("0123456789") != std::string::npos) {
                throw SourceError("prelume_change holds a version that is not a number: " + version);
            }
            sql += std::string(i == at ? "" : " OR ") + "(barcode = " + session.Literal(barcode) +
                   " AND version = " + version + ")";
        }
        session.Execute(sql);
    }
}

// --follow: with a change log in the source, a round every `logPoll` reads
// the barcodes logged and replaces the catalogue's rows of those barcodes
// (after a start or a failure, and when very many wait, a full diff
// instead); without one, a full diff every `every` seconds. A round cut off
// leaves the catalogue as it was; the log's pairs are deleted only after the
// catalogue committed them, so that a kill between the two reads them again.
// A failure is said once, with the wait before the next try, which grows to
// at most kLongestWait while it goes on; the catalogue is not touched
// meanwhile, and the first round that works again says so.
template <typename SyncOnce>
void FollowSource(const SourceAddress& address, const CatalogueAddress& catalogueAddress, const std::string& query,
                  const SourceOptions& options, unsigned every, std::chrono::milliseconds logPoll,
                  const SyncOnce& syncOnce) {
    Report("following " + address.shown + " into " + catalogueAddress.shown + ", only what differs is written");
    std::unique_ptr<SourceSession> session;
    std::string keyedQuery;
    std::optional<bool> logMode;  // nullopt: to be looked for
    std::optional<bool> saidMode;
    bool fullDiff = true;  // the next round of the log is a full diff
    std::string failing;
    unsigned wait = every;
    // Opens the session and looks for the log; says the mode when it changes.
    const auto lookForLog = [&] {
        session = OpenSourceSession(address, options);
        const bool hasLog = session && HasChangeLog(*session, address.kind);
        if (hasLog) {
            keyedQuery = "SELECT * FROM (" + query + ") AS prelume_q WHERE prelume_q." +
                         session->Identifier(QueryBarcodeColumn(*session, query)) +
                         " IN (SELECT barcode FROM prelume_change)";
        } else {
            session.reset();
        }
        if (saidMode != hasLog) {
            Report(hasLog ? "reading the change log prelume_change of " + address.shown + " every " +
                                std::to_string(logPoll.count()) + " ms, and a full diff after a start or a failure"
                          : (saidMode ? "the change log of " + address.shown + " is gone: " : std::string()) +
                                "no change log in " + address.shown + " (sync --setup-source makes one): a full " +
                                "diff every " + std::to_string(every) + " s");
        }
        logMode = saidMode = hasLog;
        fullDiff = true;
    };
    // A round through the log; what it wrote.
    std::size_t keyed = 0;  // barcodes of the last round read by key; 0: it read the whole query
    const auto logRound = [&]() -> std::optional<ImportReport> {
        keyed = 0;
        ImportReport report;
        std::vector<std::pair<std::string, std::string>> pairs;
        session->BeginSnapshot();
        try {
            pairs = ReadLog(*session, kMostKeyed + 1);
            if (!fullDiff && pairs.empty()) {
                session->Commit();
                return std::nullopt;
            }
            if (fullDiff || pairs.size() > kMostKeyed) {
                // The pairs a full diff deletes, as many as memory allows; those left are read
                // by key in the rounds after it (their rows already as the diff left them).
                if (pairs.size() > kMostKeyed) pairs = ReadLog(*session, kMostTrimmed);
                // The full diff reads a snapshot taken after this one: it
                // holds every change the pairs read stand for.
                session->Commit();
                report = syncOnce(false);
            } else {
                const SourceTable rows = session->Query(keyedQuery);
                session->Commit();
                std::vector<std::string> barcodes;
                barcodes.reserve(pairs.size());
                for (const auto& pair : pairs) barcodes.push_back(pair.first);
                TableRows table(rows);
                SyncLoad load(table, report);
                LoadCatalogue(
                    catalogueAddress,
                    [&](Catalogue& catalogue) {
                        report.changes = load.IntoBarcodes(catalogue, address.shown, barcodes);
                    },
                    "sync: run the sync again");
                report.products = rows.rows.size();
                keyed = pairs.size();
            }
        } catch (...) {
            session->Rollback();
            throw;
        }
        TrimLog(*session, pairs);
        fullDiff = false;
        return report;
    };
    for (;;) {
        try {
            try {
                if (!logMode || (*logMode && !session)) lookForLog();
                keyed = 0;
                const std::optional<ImportReport> report = *logMode ? logRound() : syncOnce(false);
                if (!failing.empty()) Report("the sync from " + address.shown + " works again");
                failing.clear();
                wait = every;
                if (report && report->changes.Changed()) {
                    ReportLoad(
                        keyed != 0
                            ? "synced " + Counted(report->products, "row", "rows") + " of " +
                                  Counted(keyed, "changed barcode", "changed barcodes") + " from " + address.shown
                            : "synced " + Counted(report->products, "product", "products") + " from " + address.shown,
                        *report);
                }
            } catch (const SyncError&) {
                throw;
            } catch (const SourceError& e) {
                session.reset();
                // A log removed while following is no failure: the follow goes on by full diffs.
                // A source that went away is said as the connection finds it now ("cannot
                // connect"), as every try after this one will, so that an outage is said once.
                std::string why = e.what();
                if (logMode && *logMode) {
                    try {
                        lookForLog();
                        if (!*logMode) continue;
                    } catch (const SourceError& now) {
                        why = now.what();
                    }
                }
                ThrowSyncError({why}, 1, address, options.password);
            } catch (const ImportError& e) {
                ThrowSyncError(e.problems, e.total, address, options.password);
            } catch (const ServerError& e) {
                ThrowSyncError({e.what()}, 1, address, options.password);
            }
        } catch (const SyncError& e) {
            session.reset();
            fullDiff = true;
            logMode.reset();  // looked for again: a log set up or removed meanwhile
            const std::string why = Joined(e.problems);
            if (why != failing) {
                Report("nothing synced from " + address.shown + ": " + why + " (the catalogue is left as it is; " +
                       "trying again every " + std::to_string(every) + " to " +
                       std::to_string(std::max(every, kLongestWait)) + " s, said again only when the reason changes)");
            }
            failing = why;
            wait = std::min(std::max(every, kLongestWait), wait * 2);
            std::this_thread::sleep_for(std::chrono::seconds(wait));
            continue;
        }
        if (*logMode) {
            std::this_thread::sleep_for(logPoll);
        } else {
            std::this_thread::sleep_for(std::chrono::seconds(wait));
        }
    }
}

}  // namespace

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
    const SourceAddress& address = *source;
    if (const char* password = std::getenv(kSourcePasswordVariable)) options.password = password;
    if (line.Has("--setup-source") || line.Has("--remove-source-setup")) {
        SetUpSource(line, address, query, options);
        return;
    }
    if (!queryFile) throw UsageError("sync needs --query-file");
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
            ThrowSyncError(e.problems, e.total, address, options.password);
        } catch (const ServerError& e) {
            ThrowSyncError({e.what()}, 1, address, options.password);
        }
        return report;
    };

    if (!follow) {
        const auto started = std::chrono::steady_clock::now();
        const ImportReport report = syncOnce(true);
        const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        char took[32];
        std::snprintf(took, sizeof took, "%.1f s", seconds);
        ReportLoad("synced " + Counted(report.products, "product", "products") + " from " + address.shown + " into " +
                       catalogueAddress.shown + " in " + took,
                   report);
        return;
    }

    const auto logPoll = std::chrono::milliseconds(PositiveNumber(line, "--log-poll", kDefaultLogPoll, "milliseconds"));
    FollowSource(address, catalogueAddress, query, options, every, logPoll, syncOnce);
}

}  // namespace prelume::server
