// A copy of a catalogue file with SQLite's online backup: one consistent
// snapshot, also while a server reads the catalogue and a load writes it.
#pragma once

#include <string>

namespace prelume::server {

// Copies the catalogue file `source` into the empty database file `partial`
// and checks the copy (PRAGMA quick_check); returns the number of products
// in it. `target` names the copy in messages. Throws CatalogueError.
std::string BackUpSqlite(const std::string& source, const std::string& partial, const std::string& target);

}  // namespace prelume::server
