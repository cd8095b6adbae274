/*
 * Reads an uploaded CSV into memory, compares it with the current catalogue, and loads it only in
 * a second step. PreviewCsv collects the products and problems, then sorts the differences into
 * added, changed, removed and unchanged without writing to the catalogue. ApplyPreview later loads
 * that same preview, provided it can be applied and the change mark is still the one PreviewCsv
 * took.
 */
#include "server/admin/import_preview.h"

#include "server/base/error.h"
#include "server/load/csv_reader.h"
#include "server/load/product_rows.h"

#include <cstdio>
#include <map>
#include <memory>

namespace prelume::server {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The zero byte keeps the two parts apart: without it, barcode 12 with store 3 and barcode 1 with
// store 23 would share a key.
std::string Key(const Product& product) { return product.barcode + '\0' + product.store; }

}  // namespace

ImportPreview PreviewCsv(std::string_view csv, std::string fileName, Catalogue& catalogue, Catalogue& marks) {
    ImportPreview preview;
    preview.fileName = std::move(fileName);
    preview.record = {"import", "página da loja: " + preview.fileName};
    // Taken before the catalogue is walked, so a load that lands during the comparison also makes
    // ApplyPreview refuse.
    preview.changeMark = marks.ChangeMark();

    std::string bytes(csv);  // fmemopen reads a buffer of its own; an empty one it refuses
    if (bytes.empty()) bytes = "\n";
    const std::unique_ptr<std::FILE, FileCloser> file(fmemopen(bytes.data(), bytes.size(), "r"));
    if (!file) throw ServerError("cannot read the upload");
    CsvReader reader(file.get());
    ImportReport report;
    std::vector<std::string> fields;
    try {
        if (!reader.Next(fields)) {
            preview.problems = {"line 1: the file is empty; it needs a header row"};
            preview.problemCount = 1;
            return preview;
        }
        ProductRows rows(fields, RowKind::kLine, report);
        if (!rows.Failed()) {
            std::map<std::string, bool> seen;
            const Catalogue::Put put = [&](const Product& product) {
                // A second row with the same barcode and store is turned down with false; the
                // first one stays in the preview.
                if (!seen.emplace(Key(product), true).second) return false;
                preview.products.push_back(product);
                return true;
            };
            try {
                while (reader.Next(fields)) rows.Add(fields, reader.RecordLine(), put);
            } catch (const CsvError& e) {
                rows.Problem(e.line, "", e.what());
            }
            try {
                // An ImportError from here is dropped because the problems are read through
                // rows.Failed() and rows.Error() below, so they reach the page as part of the
                // preview.
                rows.Finish(reader.RecordLine() + 1, "no products after the header", false);
            } catch (const ImportError&) {
            }
        }
        if (rows.Failed()) {
            const ImportError error = rows.Error();
            preview.problems = error.problems;
            preview.problemCount = error.total;
        }
    } catch (const CsvError& e) {
        preview.problems = {"line " + std::to_string(e.line) + ": " + e.what()};
        preview.problemCount = 1;
    }

    std::map<std::string, const Product*> incoming;
    // The map points into preview.products, so that vector must not grow from here on.
    for (const Product& product : preview.products) incoming.emplace(Key(product), &product);
    std::map<std::string, bool> present;
    // With A and B in the catalogue and an altered B and a C in the file, A is removed, B changed,
    // and C, never marked present, is added by the loop after this one.
    catalogue.ForEach([&](const Product& current) {
        const std::string key = Key(current);
        const auto at = incoming.find(key);
        if (at == incoming.end()) {
            preview.removed.push_back(current);
            return;
        }
        present.emplace(key, true);
        if (*at->second == current) {
            ++preview.unchanged;
        } else {
            preview.changed.emplace_back(current, *at->second);
        }
    });
    for (const Product& product : preview.products)
        if (!present.count(Key(product))) preview.added.push_back(product);
    return preview;
}

void ApplyPreview(const ImportPreview& preview, Catalogue& catalogue, Catalogue& marks) {
    if (!preview.CanApply()) throw ServerError("the file has problems; nothing was loaded");
    if (marks.ChangeMark() != preview.changeMark) {
        throw ServerError("the catalogue changed after the preview; nothing was loaded. Send the file again");
    }
    // Loads the products kept in the preview, not the CSV again, so what was shown is what goes
    // in.
    catalogue.Load(LoadMode::kReplace, preview.record, [&](const Catalogue::Put& put) {
        for (const Product& product : preview.products) put(product);
    });
}

}  // namespace prelume::server
