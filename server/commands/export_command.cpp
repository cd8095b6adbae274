/*
 * Writes the catalogue out as CSV, to standard output or to a named file. ExportCommand reads its
 * arguments against kExportFlags, settles the address and the output, then opens the catalogue and
 * hands it to ExportCsv. The closing count goes through Report to standard error, so piped output
 * holds the CSV alone.
 */
#include "server/base/error.h"
#include "server/base/files.h"
#include "server/base/unique_file.h"
#include "server/catalogue/catalogue_address.h"
#include "server/commands/command_flags.h"
#include "server/commands/commands.h"
#include "server/load/csv_export.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace prelume::server {

namespace {

constexpr const char* kHelp =
    "Usage: prelume-server export [FILE.csv] [--catalogue FILE|postgresql://...]\n"
    "\n"
    "Writes the catalogue as CSV (to standard output without FILE.csv), in the format\n"
    "that import reads: header row, UTF-8, CR LF line ends, prices with '.'.\n"
    "\n";

}  // namespace

const CommandFlags kExportFlags = {{
    {"--catalogue", "FILE|postgresql://USER@HOST:PORT/DB", CheckWith<ReadCatalogueAddress>,
     "the catalogue (default $XDG_DATA_HOME/prelume/catalogue.db); the\n"
     "database's password comes from ~/.pgpass (or PGPASSFILE) or the\n"
     "environment variable PRELUME_CATALOGUE_PASSWORD"},
}};

void ExportCommand(const std::vector<std::string>& args) {
    const CommandLine line = ReadCommandLine(args, kExportFlags);
    if (line.Help()) {
        std::fputs((kHelp + FlagsHelp(kExportFlags.flags, 20)).c_str(), stdout);
        return;
    }
    const CatalogueAddress address = ReadCatalogueAddress(line.Value("--catalogue").value_or(DefaultCataloguePath()));
    if (line.Positional().size() > 1) throw UsageError("export takes at most one output file");
    const auto catalogue = OpenCatalogue(address);

    // No argument and "-" both mean standard output; a file really named "-" can still be given as
    // "./-".
    const bool toFile = !line.Positional().empty() && line.Positional().front() != "-";
    const std::string outPath = toFile ? line.Positional().front() : "";
    if (!toFile) {
        const std::size_t count = ExportCsv(*catalogue, stdout);
        Report("exported " + std::to_string(count) + " products");
        return;
    }
    // A failed export leaves no half file.
    std::size_t count = 0;
    // The callback writes to the path it is handed, while its error messages name outPath, the one
    // the user typed. It returns nothing, so the number of products comes out through the captured
    // count.
    WriteWhole(outPath, 0666, [&](const std::string& partial) {
        UniqueFile out(std::fopen(partial.c_str(), "wb"));
        if (!out) throw ServerError("cannot write " + outPath + ": " + std::strerror(errno));
        count = ExportCsv(*catalogue, out.get());
        // Buffered data may fail to reach the disk as late as fclose, so its result decides
        // whether the export succeeded. release() gives up ownership first, or UniqueFile would
        // close the same stream again.
        if (std::fclose(out.release()) != 0) throw ServerError("cannot write " + outPath + ": write error");
    });
    Report("exported " + std::to_string(count) + " products");
}

}  // namespace prelume::server
