#include "server/load/sync_load.h"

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

}  // namespace prelume::server
