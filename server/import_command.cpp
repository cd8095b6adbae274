/*
 * Carries out the import command from its arguments to its exit code. The CSV file is opened and
 * checked first, so a wrong path fails before the catalogue is touched; then the catalogue is
 * opened or created and the rows are loaded into it, merged with or replacing what was there.
 * Success and help return 0, an unreadable file or rejected rows return 1, and other errors pass
 * to the caller as exceptions. A catalogue that this run created is deleted again when the load
 * fails.
 */
#include "server/command_line.h"
#include "server/commands.h"
#include "server/csv_import.h"
#include "server/progress_bar.h"
#include "server/sqlite_catalogue.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace prelume::server {

namespace {

// The option names and defaults here are plain text: they must be kept in step with the
// CommandLine call and DefaultCataloguePath.
constexpr const char* kHelp =
    "Usage: prelume-server import FILE.csv [--catalogue FILE] [--merge]\n"
    "\n"
    "Loads a CSV file (RFC 4180, UTF-8 with or without byte-order mark) into the catalogue.\n"
    "The header row names the columns, in any order:\n"
    "  barcode, description, price1   required\n"
    "  label1, label2                 optional; without the column: 'Varejo' and 'Atacado'\n"
    "  price2                         optional; may be empty\n"
    "Other columns are ignored. Prices are written as 24,90 or 24.90 (a price with a\n"
    "comma must be quoted: \"24,90\"). Control characters in texts become spaces and\n"
    "'<' '>' become U+2039 U+203A, since a price page cannot carry them.\n"
    "\n"
    "All or nothing: any bad row is reported with its line and column and nothing is\n"
    "loaded; a server that is running keeps the old prices until the new ones commit.\n"
    "\n"
    "  --catalogue FILE  the catalogue (default $XDG_DATA_HOME/prelume/catalogue.db);\n"
    "                    created when missing\n"
    "  --merge           add and update products, keeping the others (default: the\n"
    "                    catalogue becomes exactly the file)\n";

// SQLite keeps its write-ahead log and shared memory beside the database under these suffixes, so
// they go with it. Failures are dropped, so that the import's own error is the one reported.
void RemoveCatalogue(const std::string& path) {
    std::error_code ignored;
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix, ignored);
}

}  // namespace

int ImportCommand(const std::vector<std::string>& args) {
    const CommandLine line(args, {"--catalogue"}, {"--merge"});
    if (line.Help()) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (line.Positional().size() != 1) throw UsageError("import takes one CSV file");
    const std::string& csvPath = line.Positional().front();
    const std::string path = line.Value("--catalogue").value_or(DefaultCataloguePath());

    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> csv(std::fopen(csvPath.c_str(), "rb"), &std::fclose);
    if (!csv) {
        PrintError("cannot open " + csvPath + ": " + std::strerror(errno));
        return 1;
    }
    struct stat st {};
    ::fstat(fileno(csv.get()), &st);
    // On Linux fopen opens a directory for reading and only the first read fails, so it is caught
    // here.
    if (S_ISDIR(st.st_mode)) {
        PrintError("cannot open " + csvPath + ": it is a directory");
        return 1;
    }

    // Asked before SqliteCatalogue opens the file, since opening creates it and the handlers below
    // could no longer tell a new catalogue from an existing one.
    const bool created = !std::filesystem::exists(path);
    if (created) CreateParentDirectory(path);
    try {
        // Declared inside the try, so the catalogue is destroyed before a handler deletes its
        // files.
        SqliteCatalogue catalogue(path, SqliteCatalogue::Open::kCreateIfMissing);
        ProgressBar progress(static_cast<std::uint64_t>(st.st_size));
        const ImportReport report =
            ImportCsv(csv.get(), catalogue, line.Has("--merge") ? LoadMode::kMerge : LoadMode::kReplace,
                      [&](std::uint64_t bytes) { progress.Update(bytes); });
        progress.Finish();

        std::fprintf(stderr, "prelume-server: imported %zu products into %s\n", report.products, path.c_str());
        if (report.safeFormChanges != 0) {
            std::fprintf(stderr,
                         "prelume-server: %zu texts held control characters, '<', '>' or a page label and "
                         "were stored in their safe form, e.g.:\n",
                         report.safeFormChanges);
            for (const auto& where : report.safeFormExamples) std::fprintf(stderr, "  %s\n", where.c_str());
        }
        for (const auto& column : report.ignoredColumns) {
            std::fprintf(stderr, "prelume-server: ignored the column '%s'\n", column.c_str());
        }
        return 0;
    } catch (const ImportError& e) {
        if (created) RemoveCatalogue(path);
        std::fprintf(stderr, "\nprelume-server: nothing imported from %s:\n", csvPath.c_str());
        for (const auto& problem : e.problems) std::fprintf(stderr, "  %s\n", problem.c_str());
        // The list may be shorter than the total: 20 listed of 25 found prints "... and 5 more
        // problems".
        if (e.total > e.problems.size()) {
            std::fprintf(stderr, "  ... and %zu more problems\n", e.total - e.problems.size());
        }
        return 1;
    } catch (...) {
        if (created) RemoveCatalogue(path);
        throw;
    }
}

}  // namespace prelume::server
