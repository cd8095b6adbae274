// Where the shop page's password hash is kept: in the catalogue itself
// (its SQLite file, or its PostgreSQL database), so that every server of one
// catalogue takes the same login. A table of its own, made when first
// needed (CREATE TABLE IF NOT EXISTS): a catalogue without it is as valid as
// before, and the catalogue's schema version is not touched.
#pragma once

#include "server/catalogue/catalogue_address.h"

#include <optional>
#include <string>

namespace prelume::server {

// The hash kept for the catalogue at `address`, or nullopt when no password
// was set. Throws CatalogueError.
std::optional<std::string> ReadPasswordHash(const CatalogueAddress& address);

// Keeps `hash` (never a password) as the catalogue's one hash. Throws CatalogueError.
void WritePasswordHash(const CatalogueAddress& address, const std::string& hash);

}  // namespace prelume::server
