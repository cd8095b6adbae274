// A sync's load: the rows of a query on the shop's database, checked by the
// row checker, replace the catalogue in one load, all of them or none.
#pragma once

#include "server/catalogue/catalogue.h"
#include "server/load/product_rows.h"
#include "server/sources/source.h"

#include <cstdint>
#include <functional>
#include <string>

namespace prelume::server {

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

private:
    SourceRows& source_;
    ProductRows rows_;
};

}  // namespace prelume::server
