// Writing a catalogue as CSV in the format that import reads, so that a
// catalogue round-trips: header row, CR LF line ends, prices with '.'.
#pragma once

#include "server/catalogue/catalogue.h"

#include <cstdio>

namespace prelume::server {

// Returns the number of products written; throws CatalogueError on a write error.
std::size_t ExportCsv(Catalogue& catalogue, std::FILE* out);

}  // namespace prelume::server
