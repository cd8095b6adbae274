/*
 * Loads one CSV file into the catalogue and reports what changed. ImportCommand opens and checks
 * the file, then passes LoadCatalogue a callback that runs ImportCsv on the catalogue it is given,
 * with a ProgressBar fed by the bytes read. The callback leaves its result in a shared
 * ImportReport, which is printed once LoadCatalogue has returned. Failures leave as exceptions,
 * which the caller turns into a message and an exit code.
 */
#include "server/base/error.h"
#include "server/base/unique_file.h"
#include "server/catalogue/catalogue_address.h"
#include "server/commands/command_flags.h"
#include "server/commands/commands.h"
#include "server/commands/progress_bar.h"
#include "server/load/csv_import.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace prelume::server {

namespace {

constexpr const char* kHelp =
    "Usage: prelume-server import FILE.csv [--catalogue FILE|postgresql://...] [--merge] [--allow-empty]\n"
    "\n"
    "Loads a CSV file (RFC 4180, UTF-8 with or without byte-order mark) into the catalogue.\n"
    "The header row names the columns, in any order:\n"
    "  barcode, description, price1   required\n"
    "  label1, label2                 optional; without the column: 'Varejo' and 'Atacado'\n"
    "  price2                         optional; may be empty\n"
    "  net_quantity, net_unit         optional, together: the net quantity (500, 1,5) in g, kg,\n"
    "                                 ml, l or un; gives the price per kg, litre or unit\n"
    "  promo_price, promo_start,      optional, together: a promotional price below price1 from\n"
    "  promo_end                      promo_start up to promo_end, as 2026-12-01 08:00 on the\n"
    "                                 shop's clock (serve --time-zone)\n"
    "  store                          optional: the store of a chain whose own row this is\n"
    "                                 (serve --store); empty: the chain's row, which a store\n"
    "                                 without its own answers with\n"
    "Other columns are ignored. Prices are written as 24,90 or 24.90 (a price with a\n"
    "comma must be quoted: \"24,90\"). Control characters in texts become spaces and\n"
    "'<' '>' become U+2039 U+203A, since a price page cannot carry them. At most 64 bytes\n"
    "for a barcode, 64 for a store, 300 for a description, 100 for a caption. A barcode\n"
    "appears once for the chain and once for each store, never twice for the same one.\n"
    "\n"
    "All or nothing: any bad row is reported with its line and column and nothing is\n"
    "loaded; a server that is running keeps the old prices until the new ones commit.\n"
    "\n";

}  // namespace

// The two flags with a null check take no value and are asked for with Has. --catalogue is checked
// by the same function that ImportCommand reads it with, so both accept the same texts.
const CommandFlags kImportFlags = {{
    {"--catalogue", "FILE|postgresql://USER@HOST:PORT/DB", CheckWith<ReadCatalogueAddress>,
     "the catalogue (default $XDG_DATA_HOME/prelume/catalogue.db); a\n"
     "missing file is created, a database without the catalogue's tables\n"
     "gets them; the database's password comes from ~/.pgpass (or\n"
     "PGPASSFILE) or the environment variable PRELUME_CATALOGUE_PASSWORD"},
    {"--merge", "", nullptr,
     "add and update products, keeping the others (default: the\n"
     "catalogue becomes exactly the file)"},
    {"--allow-empty", "", nullptr, "let a file without products empty the catalogue"},
}};

void ImportCommand(const std::vector<std::string>& args) {
    const CommandLine line = ReadCommandLine(args, kImportFlags);
    if (line.Help()) {
        std::fputs((kHelp + FlagsHelp(kImportFlags.flags, 20)).c_str(), stdout);
        return;
    }
    const CatalogueAddress address = ReadCatalogueAddress(line.Value("--catalogue").value_or(DefaultCataloguePath()));
    if (line.Positional().size() != 1) throw UsageError("import takes one CSV file");
    const std::string& csvPath = line.Positional().front();

    const UniqueFile csv(std::fopen(csvPath.c_str(), "rb"));
    if (!csv) throw ServerError("cannot open " + csvPath + ": " + std::strerror(errno));
    struct stat st {};
    ::fstat(fileno(csv.get()), &st);
    // On Linux fopen can open a directory for reading and the failure comes with the first read,
    // so it is caught here with a plain message.
    if (S_ISDIR(st.st_mode)) throw ServerError("cannot open " + csvPath + ": it is a directory");

    ImportReport report;
    const auto importInto = [&](Catalogue& catalogue) {
        // The file's size is the bar's 100 %. A pipe has size 0, and a total of 0 shows no bar;
        // nor does a file below 1 MiB, the default of shownFrom. As a local of the callback, the
        // bar ends its line when an exception passes through, before the error is printed.
        ProgressBar progress(static_cast<std::uint64_t>(st.st_size));
        report = ImportCsv(csv.get(), catalogue,
                           {line.Has("--merge") ? LoadMode::kMerge : LoadMode::kReplace, line.Has("--allow-empty"),
                            [&](std::uint64_t bytes) { progress.Update(bytes); }, 1 << 20, csvPath});
        // Skipped when ImportCsv throws, so a failure does not push the bar to 100 %.
        progress.Finish();
    };
    try {
        LoadCatalogue(address, importInto, "import: nothing imported, run the import again");
    } catch (ImportError& e) {
        // Caught by reference and rethrown with a bare throw, so the name is set on the very
        // exception that goes on: Run prints e.file after "nothing imported from".
        e.file = csvPath;
        throw;
    }
    ReportLoad("imported " + std::to_string(report.products) + " products into " + address.shown, report);
}

}  // namespace prelume::server
