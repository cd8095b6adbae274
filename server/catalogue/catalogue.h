// The catalogue the server reads prices from, behind one interface: a SQLite
// file (sqlite_catalogue.h), a PostgreSQL database for a chain's servers
// (postgres_catalogue.h), the in-memory snapshot that serve answers from
// (snapshot_catalogue.h).
#pragma once

#include "server/base/error.h"
#include "server/product/product.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace prelume::server {

enum class LoadMode {
    kReplace,  // the catalogue becomes exactly the loaded products
    kMerge,    // loaded products are added or overwrite those with the same barcode and store
};

// What one load was: kept with the products it wrote, in the same
// transaction, so that a server can tell how old its prices are.
struct LoadRecord {
    std::string kind;    // "import", "sync", "demo"
    std::string origin;  // the file or the database it came from, never with a password
    // Filled in by the catalogue when the load commits:
    std::int64_t finishedAt = 0;  // seconds since 1970-01-01 UTC
    std::uint64_t rows = 0;       // products written by the load
    std::int64_t durationMs = 0;

    bool operator==(const LoadRecord&) const = default;
};

class Catalogue {
public:
    // Hands one product to the catalogue; false when a row of the same
    // barcode and store was already loaded in this same load.
    using Put = std::function<bool(const Product&)>;

    virtual ~Catalogue() = default;

    // The row a store answers with for `barcode`: the store's own row where
    // one exists, else the chain's (the row whose store is ""). Safe to call
    // from many threads at once; never sees half a load.
    virtual std::optional<Product> Find(std::string_view barcode, std::string_view store) = 0;

    // Every row, in barcode order, and for one barcode the chain's row first,
    // then the stores' rows in the order of their names.
    virtual void ForEach(const std::function<void(const Product&)>& visit) = 0;

    // Rows, the stores' own among them.
    virtual std::size_t Count() = 0;

    // Runs `fill`, which hands products to `put`, as one transaction: if fill
    // throws, nothing of it is kept and the exception goes on to the caller.
    // `record` (kind and source) is kept as the last load when it commits.
    virtual void Load(LoadMode mode, const LoadRecord& record, const std::function<void(const Put& put)>& fill) = 0;

    // The last load that committed; nullopt for a catalogue never loaded.
    virtual std::optional<LoadRecord> LastLoad() = 0;

    // A value that differs after each committed load (and may differ without
    // one); cheap enough to ask a few times a second.
    virtual std::uint64_t ChangeMark() = 0;
};

}  // namespace prelume::server
