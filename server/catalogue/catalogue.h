// The catalogue the server reads prices from, behind one interface: a SQLite
// file (sqlite_catalogue.h), a PostgreSQL database for a chain's servers
// (postgres_catalogue.h), the in-memory snapshot that serve answers from
// (snapshot_catalogue.h).
#pragma once

#include "server/base/error.h"
#include "server/product/product.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// What one load changed. A load writes only the rows that differ from what
// the catalogue held; one that changes nothing writes none and keeps the
// catalogue's generation, so that no server reads anything for it.
struct LoadResult {
    std::uint64_t generation = 0;  // the catalogue's generation after the load
    std::uint64_t inserted = 0;    // rows of a barcode and store that were not there
    std::uint64_t updated = 0;     // rows that were there and differ
    std::uint64_t removed = 0;     // rows a replace no longer holds

    bool Changed() const { return inserted + updated + removed != 0; }
    bool operator==(const LoadResult&) const = default;
};

// Where a catalogue stands: `made` tells it from a catalogue made anew at the
// same address, `generation` counts its loads that changed a row.
struct CatalogueVersion {
    std::uint64_t made = 0;
    std::uint64_t generation = 0;

    bool operator==(const CatalogueVersion&) const = default;
};

// What one store answers with now, for each barcode whose answer may have
// changed after a generation: the row, or nullopt for a code it no longer
// finds. In barcode order.
struct StoreChanges {
    CatalogueVersion version;
    std::vector<std::pair<std::string, std::optional<Product>>> answers;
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

    // The rows `store` answers with, in ForEach's order: the chain's, and the
    // store's own after the chain's of the same barcode. Read in one snapshot
    // with the version they are of. This default reads every row and cannot
    // tell the version from another catalogue's.
    virtual CatalogueVersion ForEachOfStore(std::string_view store, const std::function<void(const Product&)>& visit) {
        const std::uint64_t mark = ChangeMark();
        ForEach([&](const Product& p) {
            if (p.store.empty() || p.store == store) visit(p);
        });
        return {0, mark};
    }

    // The answers of `store` that may differ from those of version `since`,
    // read in one snapshot; nullopt when the catalogue cannot tell them (it
    // is another catalogue, it is older, or the removals of those
    // generations are no longer kept): the caller reads it whole then.
    virtual std::optional<StoreChanges> ChangesSince(const CatalogueVersion& since, std::string_view store) {
        (void)since;
        (void)store;
        return std::nullopt;
    }

    // What a wait for word of a new generation found.
    enum class ChangeWord {
        kNoWord,   // this catalogue sends none (or cannot now): ask ChangeMark at each poll
        kQuiet,    // listening, and no word came within the wait
        kChanged,  // a load changed it, or the word may have been missed (a reconnection): look now
    };
    // Waits at most `atMost` for word of a load that changed the catalogue.
    // The default sends none and returns at once.
    virtual ChangeWord AwaitChange(std::chrono::milliseconds atMost) {
        (void)atMost;
        return ChangeWord::kNoWord;
    }

    // Rows, the stores' own among them.
    virtual std::size_t Count() = 0;

    // Runs `fill`, which hands products to `put`, as one transaction: if fill
    // throws, nothing of it is kept and the exception goes on to the caller.
    // Only the rows that differ are written, each marked with the load's
    // generation (one more than the catalogue's); a row a replace drops
    // leaves its key and that generation behind, so that a server holding an
    // older generation can drop it too. `record` (kind and source) is kept as
    // the last load when it commits; a load that changes nothing writes no
    // row and keeps the last record, refreshing its time at most once a
    // minute (what /health's age reads).
    virtual LoadResult Load(LoadMode mode, const LoadRecord& record,
                            const std::function<void(const Put& put)>& fill) = 0;

    // A keyed replace, as Load otherwise: the rows of the barcodes in
    // `barcodes` and of the barcodes `fill` hands over (every store's) become
    // exactly the products handed over; no other row is read or touched. What
    // a follow of the shop's change log writes for the keys it found changed.
    virtual LoadResult LoadBarcodes(const std::vector<std::string>& barcodes, const LoadRecord& record,
                                    const std::function<void(const Put& put)>& fill) = 0;

    // The last load that committed; nullopt for a catalogue never loaded.
    virtual std::optional<LoadRecord> LastLoad() = 0;

    // A value that differs after each committed load that changed a row (and
    // may differ without one, never for a load that changed nothing); cheap
    // enough to ask a few times a second.
    virtual std::uint64_t ChangeMark() = 0;
};

}  // namespace prelume::server
