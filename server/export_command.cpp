/*
 * Writes a catalogue as CSV either straight to standard output or into a file that gets its final
 * name only once it is complete. The arguments are checked first, then the catalogue is opened,
 * then the products are written. A failure while writing to a file removes the partial file and
 * passes the exception on.
 */
#include "server/catalogue_address.h"
#include "server/command_line.h"
#include "server/commands.h"
#include "server/csv_export.h"
#include "server/error.h"
#include "server/unique_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace prelume::server {

namespace {

constexpr const char* kHelp =
    "Usage: prelume-server export [FILE.csv] [--catalogue FILE|postgresql://...]\n"
    "\n"
    "Writes the catalogue as CSV (to standard output without FILE.csv), in the format\n"
    "that import reads: header row, UTF-8, CR LF line ends, prices with '.'.\n"
    "\n"
    "  --catalogue FILE|postgresql://USER@HOST:PORT/DB\n"
    "                    the catalogue (default $XDG_DATA_HOME/prelume/catalogue.db); the\n"
    "                    database's password comes from ~/.pgpass (or PGPASSFILE) or the\n"
    "                    environment variable PRELUME_CATALOGUE_PASSWORD\n";

}  // namespace

void ExportCommand(const std::vector<std::string>& args) {
    const CommandLine line = ReadCommandLine(args, {"--catalogue"}, {});
    if (line.Help()) {
        std::fputs(kHelp, stdout);
        return;
    }
    const CatalogueAddress address = ReadCatalogueAddress(line.Value("--catalogue").value_or(DefaultCataloguePath()));
    FlagsChecked();
    if (line.Positional().size() > 1) throw UsageError("export takes at most one output file");
    const auto catalogue = OpenCatalogue(address);

    // A lone "-" also means standard output, so a file of that name has to be given as "./-".
    const bool toFile = !line.Positional().empty() && line.Positional().front() != "-";
    const std::string outPath = toFile ? line.Positional().front() : "";
    // Write next to the target and rename, so that a failed export leaves no half file.
    const std::string partial = outPath + ".partial";
    if (!toFile) {
        const std::size_t count = ExportCsv(*catalogue, stdout);
        Report("exported " + std::to_string(count) + " products");
        return;
    }
    UniqueFile out(std::fopen(partial.c_str(), "wb"));
    if (!out) throw ServerError("cannot write " + outPath + ": " + std::strerror(errno));
    try {
        const std::size_t count = ExportCsv(*catalogue, out.get());
        // fclose writes out what stdio still buffers, so a full disk may show only here, and the
        // rename must wait for it. release() comes first because the stream is gone even when
        // fclose fails and must not be closed twice.
        if (std::fclose(out.release()) != 0) throw ServerError("cannot write " + outPath + ": write error");
        std::filesystem::rename(partial, outPath);
        Report("exported " + std::to_string(count) + " products");
    } catch (...) {
        out.reset();
        std::error_code ignored;
        // The error_code form does not throw, so the exception being handled is the one the caller
        // sees.
        std::filesystem::remove(partial, ignored);
        throw;
    }
}

}  // namespace prelume::server
