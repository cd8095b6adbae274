#include "server/load/sync_load.h"

#include "common/ascii.h"

#include <vector>

namespace prelume::server {

SyncLoad::SyncLoad(SourceRows& source, ImportReport& report)
    : source_(source), rows_(source.ColumnNames(), RowKind::kRow, report) {
    if (rows_.Failed()) throw rows_.Error();
}

LoadResult SyncLoad::Into(Catalogue& catalogue, const std::string& shown, bool allowEmpty,
                          const std::function<void(std::uint64_t rows)>& progress) {
    return catalogue.Load(LoadMode::kReplace, {"sync", shown}, [&](const Catalogue::Put& put) {
        std::vector<std::string> cells;
        std::vector<bool> isNull;
        std::size_t number = 0;
        while (source_.Next(cells, isNull)) {
            rows_.Add(cells, isNull, ++number, put);
            if ((number & 0x3FF) == 0 && progress) progress(number);
        }
        rows_.Finish(0, "the query gave no products", allowEmpty);
    });
}

LoadResult SyncLoad::IntoBarcodes(Catalogue& catalogue, const std::string& shown,
                                  const std::vector<std::string>& barcodes) {
    std::vector<std::string> keys;
    keys.reserve(barcodes.size());
    for (const std::string& barcode : barcodes) keys.emplace_back(TrimSpacesAndTabs(barcode));
    return catalogue.LoadBarcodes(keys, {"sync", shown}, [&](const Catalogue::Put& put) {
        std::vector<std::string> cells;
        std::vector<bool> isNull;
        std::size_t number = 0;
        while (source_.Next(cells, isNull)) rows_.Add(cells, isNull, ++number, put);
        rows_.Finish(0, "", true);
    });
}

bool TableRows::Next(std::vector<std::string>& cells, std::vector<bool>& isNull) {
    if (next_ >= table_.rows.size()) return false;
    const auto& row = table_.rows[next_++];
    cells.resize(row.size());
    isNull.assign(row.size(), false);
    for (std::size_t i = 0; i < row.size(); ++i) {
        isNull[i] = !row[i];
        cells[i] = row[i].value_or("");
    }
    return true;
}

}  // namespace prelume::server
