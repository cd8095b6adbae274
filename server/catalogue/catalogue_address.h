// The --catalogue of a command: a file (the SQLite catalogue) or a
// postgresql:// (or postgres://) URI, and opening the catalogue it names.
// A URI with a password in it is refused, as `ps` shows a command line to
// every user of the machine: the password comes from libpq's own places or
// from PRELUME_CATALOGUE_PASSWORD.
#pragma once

#include "server/catalogue/catalogue.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace prelume::server {

// Where the password of a PostgreSQL catalogue is taken when libpq's own
// places (~/.pgpass or PGPASSFILE, PGPASSWORD, a service file) give none.
inline constexpr const char* kCataloguePasswordVariable = "PRELUME_CATALOGUE_PASSWORD";

struct CatalogueAddress {
    bool postgres = false;
    std::string target;  // the file, or the URI for libpq (never with a password)
    std::string shown;   // for messages: the file, or postgresql://user@host:port/db
};

// Throws UsageError for a PostgreSQL URI that libpq cannot read or that holds a password.
CatalogueAddress ReadCatalogueAddress(std::string_view text);

// The catalogue at `address`, which must exist (a PostgreSQL database gets
// the catalogue's tables when it has none). Throws CatalogueError.
std::unique_ptr<Catalogue> OpenCatalogue(const CatalogueAddress& address);

enum class Creation { kExisted, kCreated, kRaced };

// A catalogue file that does not exist yet is made aside (its folder first),
// filled by `fill` and put in place only complete: a failed or killed fill
// leaves nothing at the path. kRaced when another process made one there
// meanwhile; kExisted, touching nothing, for a file that exists and for a
// PostgreSQL catalogue. Throws CatalogueError.
Creation CreateMissingCatalogue(const CatalogueAddress& address, const std::function<void(Catalogue& catalogue)>& fill);

// Runs `load` on the catalogue at `address`. A missing file is made aside,
// filled by `load` and put in place only complete; when another process made
// one there meanwhile, throws CatalogueError with `raceAdvice` after the file's name.
void LoadCatalogue(const CatalogueAddress& address, const std::function<void(Catalogue& catalogue)>& load,
                   const std::string& raceAdvice);

}  // namespace prelume::server
