#include "server/command_line.h"
#include "server/commands.h"
#include "server/csv_export.h"
#include "server/sqlite_catalogue.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace prelume::server {

namespace {

constexpr const char* kHelp =
    "Usage: prelume-server export [FILE.csv] [--catalogue FILE]\n"
    "\n"
    "Writes the catalogue as CSV (to standard output without FILE.csv), in the format\n"
    "that import reads: header row, UTF-8, CR LF line ends, prices with '.'.\n"
    "\n"
    "  --catalogue FILE  the catalogue (default $XDG_DATA_HOME/prelume/catalogue.db)\n";

}  // namespace

int ExportCommand(const std::vector<std::string>& args) {
    const CommandLine line(args, {"--catalogue"}, {});
    if (line.Help()) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (line.Positional().size() > 1) throw UsageError("export takes at most one output file");
    const std::string path = line.Value("--catalogue").value_or(DefaultCataloguePath());
    SqliteCatalogue catalogue(path, SqliteCatalogue::Open::kExisting);

    const bool toFile = !line.Positional().empty() && line.Positional().front() != "-";
    const std::string outPath = toFile ? line.Positional().front() : "";
    // Write next to the target and rename, so that a failed export leaves no half file.
    const std::string partial = outPath + ".partial";
    std::FILE* out = toFile ? std::fopen(partial.c_str(), "wb") : stdout;
    if (!out) {
        PrintError("cannot write " + outPath + ": " + std::strerror(errno));
        return 1;
    }
    try {
        const std::size_t count = ExportCsv(catalogue, out);
        if (toFile) {
            if (std::fclose(out) != 0) throw CatalogueError("export: write error");
            std::filesystem::rename(partial, outPath);
        }
        std::fprintf(stderr, "prelume-server: exported %zu products\n", count);
    } catch (...) {
        if (toFile) {
            std::error_code ignored;
            std::filesystem::remove(partial, ignored);
        }
        throw;
    }
    return 0;
}

}  // namespace prelume::server
