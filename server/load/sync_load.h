// A sync's load: the rows of a query on the shop's database, checked by the
// row checker, replace the catalogue in one load, all of them or none.
#pragma once

#include "server/catalogue/catalogue.h"
#include "server/load/product_rows.h"
#include "server/sources/source.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace prelume::server {

// The rows of a query read whole (a round of the change log's follow), read
// as a SourceRows.
class TableRows final : public SourceRows {
public:
    explicit TableRows(const SourceTable& table) : table_(table) {}
    const std::vector<std::string>& ColumnNames() const override { return table_.columnNames; }
    bool Next(std::vector<std::string>& cells, std::vector<bool>& isNull) override;

private:
    const SourceTable& table_;
    std::size_t next_ = 0;
};

class SyncLoad {
public:
    // Checks the query's columns before anything is loaded; throws ImportError.
    // `source` and `report` must outlive this object.
    SyncLoad(SourceRows& source, ImportReport& report);

    // Replaces what `catalogue` holds with the query's rows (writing only the
    // rows that differ; what it wrote is returned), recorded as a sync
    // from `shown`; `progress` is called now and then with the rows read.
    // A query without products is refused unless `allowEmpty`. Throws
    // ImportError for the rows' problems, SourceError, CatalogueError.
    LoadResult Into(Catalogue& catalogue, const std::string& shown, bool allowEmpty,
                    const std::function<void(std::uint64_t rows)>& progress);

    // A keyed replace: the catalogue's rows of `barcodes` (as the shop's
    // change log holds them; trimmed as the row checker trims a barcode) and
    // of the rows read become exactly the rows read, every store's. Throws as
    // Into; no rows is no problem here (the products were deleted).
    LoadResult IntoBarcodes(Catalogue& catalogue, const std::string& shown, const std::vector<std::string>& barcodes);

private:
    SourceRows& source_;
    ProductRows rows_;
};

}  // namespace prelume::server
