#include "server/catalogue/catalogue_address.h"

#include "server/base/error.h"
#include "server/base/files.h"
#include "server/base/password.h"
#include "server/base/postgres_uri.h"
#include "server/catalogue/postgres_catalogue.h"
#include "server/catalogue/sqlite_catalogue.h"

#include <cstdlib>
#include <filesystem>

namespace prelume::server {

CatalogueAddress ReadCatalogueAddress(std::string_view text) {
    if (!text.starts_with("postgresql://") && !text.starts_with("postgres://")) {
        return {false, std::string(text), std::string(text)};
    }
    const auto refuse = [] {
        throw UsageError(std::string("--catalogue holds a password, which ps shows to every user of this machine: ") +
                         "put it in ~/.pgpass (or the file that PGPASSFILE names) or in the environment variable " +
                         kCataloguePasswordVariable);
    };
    if (UriHoldsPassword(text)) refuse();  // before libpq reads it: its complaints may quote the URI
    const PostgresUri uri = ReadPostgresUri(text, "--catalogue");
    if (uri.holdsPassword) refuse();
    return {true, std::string(text), uri.shown};
}

std::unique_ptr<Catalogue> OpenCatalogue(const CatalogueAddress& address) {
    if (!address.postgres) {
        return std::make_unique<SqliteCatalogue>(address.target, SqliteCatalogue::Open::kExisting);
    }
    PostgresCatalogue::Options options;
    if (const char* password = std::getenv(kCataloguePasswordVariable)) options.password = password;
    return std::make_unique<PostgresCatalogue>(address.target, address.shown, options);
}

Creation CreateMissingCatalogue(const CatalogueAddress& address,
                                const std::function<void(Catalogue& catalogue)>& fill) {
    std::error_code missing;
    if (address.postgres || std::filesystem::exists(address.target, missing) || missing) return Creation::kExisted;
    CreateParentDirectory(address.target);
    return SqliteCatalogue::Create(address.target, fill) ? Creation::kCreated : Creation::kRaced;
}

void LoadCatalogue(const CatalogueAddress& address, const std::function<void(Catalogue& catalogue)>& load,
                   const std::string& raceAdvice) {
    switch (CreateMissingCatalogue(address, load)) {
        case Creation::kCreated: return;
        case Creation::kRaced:
            throw CatalogueError(address.target + " was made by another process during this " + raceAdvice);
        case Creation::kExisted: break;
    }
    load(*OpenCatalogue(address));
}

}  // namespace prelume::server
