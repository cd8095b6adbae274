// Loading a catalogue from a CSV file: a header row names the columns, every
// row is checked, texts are put in their safe form, and the whole file goes
// in as one transaction or not at all.
#pragma once

#include "server/base/error.h"
#include "server/catalogue/catalogue.h"
#include "server/load/product_rows.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace prelume::server {

struct ImportOptions {
    LoadMode mode = LoadMode::kReplace;
    bool allowEmpty = false;  // replace mode: a file without products may empty the catalogue
    std::function<void(std::uint64_t bytes)> progress = {};  // called now and then with the bytes read so far
    std::size_t readBufferBytes = 1 << 20;                   // read from the file at a time
    std::string origin = {};                                 // the file's name, recorded with the load
};

// Throws ImportError naming every bad line, CatalogueError when the catalogue
// cannot be written.
ImportReport ImportCsv(std::FILE* file, Catalogue& catalogue, const ImportOptions& options = {});

}  // namespace prelume::server
