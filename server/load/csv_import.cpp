/*
 * Feeds the records of a CsvReader to ProductRows inside one catalogue load. The header is read
 * and checked before the load begins, so a bad one never reaches the catalogue. Faulty rows are
 * gathered while reading goes on; Finish throws them together, as does the handler when the CSV
 * itself cannot be read further.
 */
#include "server/load/csv_import.h"

#include "server/load/csv_reader.h"

#include <vector>

namespace prelume::server {

ImportError::ImportError(std::vector<std::string> p, std::size_t t)
    : ServerError(p.empty() ? std::string("import failed") : p.front()), problems(std::move(p)), total(t) {}

ImportReport ImportCsv(std::FILE* file, Catalogue& catalogue, const ImportOptions& options) {
    ImportReport report;
    CsvReader reader(file, options.readBufferBytes);
    std::vector<std::string> header;
    try {
        if (!reader.Next(header)) throw ImportError({"line 1: the file is empty; it needs a header row"}, 1);
    } catch (const CsvError& e) {
        throw ImportError({"line " + std::to_string(e.line) + ": " + e.what()}, 1);
    }
    ProductRows rows(header, RowKind::kLine, report);
    if (rows.Failed()) throw rows.Error();
    try {
        report.changes = catalogue.Load(options.mode, {"import", options.origin}, [&](const Catalogue::Put& put) {
            std::vector<std::string> fields;
            std::size_t count = 0;
            while (reader.Next(fields)) {
                // True at every 16384th record: the low 14 bits of count are then zero.
                if (options.progress && (++count & 0x3FFF) == 0) options.progress(reader.BytesRead());
                rows.Add(fields, reader.RecordLine(), put);
            }
            rows.Finish(reader.RecordLine() + 1, "no products after the header",
                        options.mode != LoadMode::kReplace || options.allowEmpty);
        });
    } catch (const CsvError& e) {
        // The syntax error joins the row problems found so far instead of hiding them.
        rows.Problem(e.line, "", e.what());
        throw rows.Error();
    }
    if (options.progress) options.progress(reader.BytesRead());
    return report;
}

}  // namespace prelume::server
