/*
 * Backs up a SQLite catalogue into a single file and reports how many products it holds. The flags
 * and config file settle which catalogue is meant; a PostgreSQL address, a wrong number of targets
 * and a target that is the catalogue itself are refused before any byte is written. The copy then
 * runs inside a callback of WriteWhole, which hands it a partial name to fill, and the product
 * count comes back through a captured variable.
 */
#include "server/base/error.h"
#include "server/base/files.h"
#include "server/catalogue/catalogue_address.h"
#include "server/catalogue/sqlite_backup.h"
#include "server/catalogue/sqlite_catalogue.h"
#include "server/commands/command_flags.h"
#include "server/commands/commands.h"

#include <cstdio>
#include <filesystem>

namespace prelume::server {

namespace {

constexpr const char* kHelp =
    "Usage: prelume-server backup FILE [--catalogue FILE]\n"
    "\n"
    "Copies the catalogue to FILE with SQLite's online backup: one consistent snapshot,\n"
    "also while a server reads the catalogue and an import or sync writes it. The copy\n"
    "is written next to FILE (FILE.partial-XXXXXX), checked, and renamed to FILE only\n"
    "when complete, so FILE is never half written. Restore: stop the server, copy the\n"
    "backup over the catalogue file, start the server.\n"
    "\n";

}  // namespace

const CommandFlags kBackupFlags = {{
    {"--catalogue", "FILE", CheckWith<ReadCatalogueAddress>,
     "the catalogue (default $XDG_DATA_HOME/prelume/catalogue.db)"},
}};

void BackupCommand(const std::vector<std::string>& args) {
    const CommandLine line = ReadCommandLine(args, kBackupFlags);
    if (line.Help()) {
        // Column 20 suits the one flag here: two blanks, "--catalogue" and " FILE" make 18
        // characters, so the description follows after two more.
        std::fputs((kHelp + FlagsHelp(kBackupFlags.flags, 20)).c_str(), stdout);
        return;
    }
    const std::string path = line.Value("--catalogue").value_or(DefaultCataloguePath());
    const CatalogueAddress address = ReadCatalogueAddress(path);
    if (line.Positional().size() != 1) throw UsageError("backup takes one FILE to write");
    const std::string target = line.Positional().front();
    if (address.postgres) {
        throw UsageError("backup copies a catalogue file; back up the PostgreSQL catalogue " + address.shown +
                         " with pg_dump (pg_dump --table='prelume_*' ...)");
    }

    // Opened the server's way first: a missing file or one that is no
    // catalogue gets the same message as everywhere.
    SqliteCatalogue(path, SqliteCatalogue::Open::kExisting);
    // The error_code form does not throw, so a target that does not exist yet just compares as
    // false and the backup goes on. It compares files rather than spellings, so a link to the
    // catalogue is caught too.
    std::error_code same;
    if (std::filesystem::equivalent(path, target, same)) {
        throw UsageError("backup would overwrite the catalogue " + path + " itself");
    }

    // Filled by the callback, so it can be reported only after WriteWhole has returned. Mode 0600
    // lets only the owner read and write the copy.
    std::string count;
    WriteWhole(target, 0600, [&](const std::string& partial) { count = BackUpSqlite(path, partial, target); });
    Report("backed up " + count + " products from " + path + " to " + target);
}

}  // namespace prelume::server
