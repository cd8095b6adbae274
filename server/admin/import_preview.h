// An upload for the shop's page, checked before anything changes: the CSV
// is read with the import's own row checker (load/product_rows.h), compared
// with the catalogue (new, changed, removed), and kept as it was read, so
// that confirming loads exactly what was shown, or nothing when the
// catalogue changed in between.
#pragma once

#include "server/catalogue/catalogue.h"
#include "server/product/product.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace prelume::server {

struct ImportPreview {
    std::string fileName;               // as the browser gave it
    std::vector<Product> products;      // what a confirmed load writes
    std::vector<std::string> problems;  // "line N, column C: ...", the first ones
    std::size_t problemCount = 0;
    std::vector<Product> added;                        // not in the catalogue
    std::vector<std::pair<Product, Product>> changed;  // before, after
    std::vector<Product> removed;                      // in the catalogue, not in the file
    std::size_t unchanged = 0;
    std::uint64_t changeMark = 0;  // the catalogue's, when the preview was made
    LoadRecord record;

    bool CanApply() const { return problemCount == 0 && !products.empty(); }
};

// Reads `csv` (a whole file) and compares it with `catalogue`. `marks` is
// the catalogue whose change mark tells of a load in between: the stored
// catalogue under a snapshot, which sees another process's load at once.
ImportPreview PreviewCsv(std::string_view csv, std::string fileName, Catalogue& catalogue, Catalogue& marks);

// Loads the preview's products as one load replacing the catalogue. Throws
// ServerError, without loading anything, when the catalogue changed since
// the preview or the preview has problems; CatalogueError as a load throws.
void ApplyPreview(const ImportPreview& preview, Catalogue& catalogue, Catalogue& marks);

}  // namespace prelume::server
