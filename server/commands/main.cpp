// prelume-server: the price server of the Prelume terminal, and the commands
// that fill its catalogue.
#include "common/version.h"
#include "server/base/error.h"
#include "server/commands/command_flags.h"
#include "server/commands/commands.h"
#include "server/load/product_rows.h"

#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace prelume::server {

// Builds the whole text first, each detail indented on a line of its own, so that one
// WithoutPasswords pass covers the message and its details alike. A single fputs then keeps them
// together when several threads report.
void Report(const std::string& message, const std::vector<std::string>& details) {
    std::string text = "prelume-server: " + message + "\n";
    for (const std::string& detail : details) text += "  " + detail + "\n";
    text = WithoutPasswords(std::move(text));
    std::fputs(text.c_str(), stderr);
}

// Shared by the commands that load products: done is the command's own first line, and what the
// load changed, altered or ignored follows as further reports.
void ReportLoad(const std::string& done, const ImportReport& report) {
    Report(done);
    const LoadResult& changes = report.changes;
    if (changes.Changed()) {
        // Rows of all three kinds add up: 1 new, 2 changed and 0 removed give "3 rows written (1
        // new, 2 changed, 0 removed)".
        const std::uint64_t written = changes.inserted + changes.updated + changes.removed;
        Report(std::to_string(written) + (written == 1 ? " row" : " rows") + " written (" +
               std::to_string(changes.inserted) + " new, " + std::to_string(changes.updated) + " changed, " +
               std::to_string(changes.removed) + " removed): catalogue generation " +
               std::to_string(changes.generation));
    } else {
        // A load that changes nothing is a success too; the message says so, since the count of
        // products alone would suggest that rows were written.
        Report("nothing changed: no row written, catalogue generation still " + std::to_string(changes.generation));
    }
    // The number counts all such texts, while the details are examples of them.
    if (report.safeFormChanges != 0) {
        Report(std::to_string(report.safeFormChanges) +
                   " texts held control characters, '<', '>' or a page label and were stored in their safe "
                   "form, e.g.:",
               report.safeFormExamples);
    }
    for (const auto& column : report.ignoredColumns) Report("ignored the column '" + column + "'");
}

}  // namespace prelume::server

namespace {

constexpr const char* kUsage =
    "Usage: prelume-server COMMAND [FLAGS]\n"
    "\n"
    "Commands:\n"
    "  serve    answer price pages (GET /barcode?param=CODE) from the catalogue\n"
    "  import   load a CSV file into the catalogue, all rows or none\n"
    "  export   write the catalogue as CSV\n"
    "  sync     load the catalogue from the shop's database (PostgreSQL, MariaDB/MySQL,\n"
    "           ODBC, SQLite), all rows or none\n"
    "  backup   copy the catalogue, consistent even while it is served and loaded\n"
    "  config   check the config file and show what each command takes from it\n"
    "  admin-password  set the password of the shop's page (serve --admin-listen)\n"
    "\n"
    "'prelume-server COMMAND --help' describes each command; 'prelume-server --version'\n"
    "prints the version.\n"
    "\n"
    "Every command takes --config FILE: flags not given on the command line are read\n"
    "from that file (default /etc/prelume/server.conf, when it exists). Its keys are the\n"
    "long flags without dashes, shared before the first section or in a section named\n"
    "after the command ([serve], ...): 'catalogue = /var/lib/prelume/catalogue.db'.\n";

// Every command, in the order of the usage text.
constexpr prelume::server::Command kCommands[] = {
    {"serve", &prelume::server::kServeFlags, prelume::server::ServeCommand},
    {"import", &prelume::server::kImportFlags, prelume::server::ImportCommand},
    {"export", &prelume::server::kExportFlags, prelume::server::ExportCommand},
    {"sync", &prelume::server::kSyncFlags, prelume::server::SyncCommand},
    {"backup", &prelume::server::kBackupFlags, prelume::server::BackupCommand},
    {"config", &prelume::server::kConfigFlags, prelume::server::ConfigCommand},
    {"admin-password", &prelume::server::kAdminPasswordFlags, prelume::server::AdminPasswordCommand},
};

// The exit codes scripts can rely on: 2 means the command was called wrongly, 1 that it was called
// properly and failed.
constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kWrongUsage = 2;

// Runs one command: the one place where a failure becomes a message and an exit code.
int Run(const char* name, void (*command)(const std::vector<std::string>&), const std::vector<std::string>& args) {
    using namespace prelume::server;
    // The handlers go from the particular to the general. std::exception has to stay last: placed
    // earlier, it would take the other errors and their details and exit codes would be lost.
    try {
        command(args);
        return kDone;
    } catch (const UsageError& e) {
        // A ConfigError arrives here as a UsageError; the cast finds out, and its details are
        // listed below the message. For a plain usage error the pointer is null and the list is
        // empty.
        const auto* config = dynamic_cast<const ConfigError*>(&e);
        Report(WithConfigOrigin(e.what()) + " (see prelume-server " + name + " --help)",
               config ? config->details : std::vector<std::string>{});
        return kWrongUsage;
    } catch (const ImportError& e) {  // SyncError too
        std::vector<std::string> details = e.problems;
        // total counts the problems found and problems holds those kept for display: with 120
        // found and 100 kept, the last line reads "... and 20 more problems".
        if (e.total > e.problems.size()) {
            details.push_back("... and " + std::to_string(e.total - e.problems.size()) + " more problems");
        }
        // SyncError derives from ImportError and shares this handler, so the cast picks the
        // wording.
        const char* what = dynamic_cast<const SyncError*>(&e) ? "nothing synced from " : "nothing imported from ";
        Report(what + e.file + ":", details);
        return kFailed;
    } catch (const std::exception& e) {  // ServerError, and what the C++ library throws (std::bad_alloc, ...)
        Report(e.what());
        return kFailed;
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace prelume::server;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::fputs(kUsage, stderr);
        return kWrongUsage;
    }
    const std::string& command = args.front();
    // The command gets its arguments without its own name.
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    // Help that was asked for goes to standard output with code 0, whereas a missing command
    // prints the same text on standard error with code 2.
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kUsage, stdout);
        return kDone;
    }
    if (command == "--version" || command == "-V") {
        std::printf("prelume-server %s\n", prelume::kVersion);
        return kDone;
    }
    for (const Command& known : kCommands) {
        // operator!= of std::string compares the characters, not the pointers, and the match is
        // exact: "Serve" or "imp" falls through to the unknown command below.
        if (command != known.name) continue;
        // Comes before Run, so that the table and the chosen name are in place by the time the
        // command reads its arguments.
        SetCommands(kCommands, command);
        return Run(known.name, known.run, rest);
    }
    Report("unknown command '" + command + "' (see prelume-server --help)");
    return kWrongUsage;
}
