// Loading a catalogue from a CSV file: a header row names the columns, every
// row is checked, texts are put in their safe form, and the whole file goes
// in as one transaction or not at all.
#pragma once

#include "server/catalogue.h"
#include "server/error.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace prelume::server {

struct ImportReport {
    std::size_t products = 0;
    std::size_t safeFormChanges = 0;            // texts changed by SafeText
    std::vector<std::string> safeFormExamples;  // the first ones, "line N, column C"
    std::vector<std::string> ignoredColumns;
};

// Throws ImportError naming every bad line, CatalogueError when the catalogue
// cannot be written; `progress` is called now and then with the bytes read so far.
ImportReport ImportCsv(std::FILE* file, Catalogue& catalogue, LoadMode mode,
                       const std::function<void(std::uint64_t bytes)>& progress = {});

}  // namespace prelume::server
