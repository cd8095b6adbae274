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

// The largest texts an import takes, in bytes of UTF-8: a barcode far below
// the bound of a request (16 KiB, a code escaped as %XX takes three times its
// bytes), a description and captions that a price page and the terminal's
// display still show whole.
inline constexpr std::size_t kMaxBarcodeBytes = 64;
inline constexpr std::size_t kMaxDescriptionBytes = 300;
inline constexpr std::size_t kMaxLabelBytes = 100;

struct ImportOptions {
    LoadMode mode = LoadMode::kReplace;
    bool allowEmpty = false;  // replace mode: a file without products may empty the catalogue
    std::function<void(std::uint64_t bytes)> progress = {};  // called now and then with the bytes read so far
    std::size_t readBufferBytes = 1 << 20;                   // read from the file at a time
};

// Throws ImportError naming every bad line, CatalogueError when the catalogue
// cannot be written.
ImportReport ImportCsv(std::FILE* file, Catalogue& catalogue, const ImportOptions& options = {});

}  // namespace prelume::server
