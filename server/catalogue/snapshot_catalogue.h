// The catalogue as the price pages read it: every product held in memory, so
// that answering a code costs one hash lookup, with no read transaction,
// lock or system call. A thread watches the catalogue underneath and, when a
// load has committed there, reads the answers that the loads since changed
// and swaps in a snapshot with them (the table read whole stays shared, the
// changes lie over it): a request sees the old catalogue or the new one,
// never a mix. It reads the catalogue whole only when the changes cannot be
// told (first start, a catalogue made anew, changes no longer kept), or when
// the changes held beside the table grow past an eighth of it.
//
// A snapshot is one store's view: for each barcode the row that store
// answers with (its own where it has one, else the chain's), so it holds one
// row per barcode whatever the number of stores. Another store's rows are
// asked of the catalogue underneath.
#pragma once

#include "server/catalogue/catalogue.h"
#include "server/catalogue/product_table.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace prelume::server {

class SnapshotCatalogue final : public Catalogue {
public:
    struct Options {
        // How often the catalogue underneath is asked whether a load
        // committed, where it sends no word of its loads.
        std::chrono::milliseconds poll{250};
        // Where it does (PostgreSQL's NOTIFY), it is asked on each word and
        // at least this often besides, in case a word is lost. A broken
        // connection is found sooner, by its TCP keepalives, and caught up
        // on reconnection; a poll every 10 s was most of what 1,000 idle
        // servers cost the catalogue's database.
        std::chrono::milliseconds safetyPoll{std::chrono::seconds(60)};
        // Told when a new snapshot cannot be read (the old one is kept and served).
        std::function<void(const std::string& message)> warn = {};
        // The store whose rows are held; "" for the chain's alone.
        std::string store = {};
        // While the catalogue underneath cannot be asked or read (a database
        // server that is down), Find, Count and LastLoad throw
        // CatalogueUnavailable instead of answering from the snapshot; once
        // it answers again, the snapshot is served at once if nothing changed
        // meanwhile, else after it has been read anew. For a catalogue that
        // other servers load while this one cannot see it.
        bool unavailableWhileSourceFails = false;
        // Answers changed since the last whole read that are held beside it
        // at most before the catalogue is read whole again: this many, or an
        // eighth of the products if more.
        std::size_t maxChanges = 4096;
    };

    // What the snapshot has read so far; for tests and the metrics.
    struct Reads {
        std::uint64_t whole = 0;    // reads of the catalogue whole
        std::uint64_t changes = 0;  // reads of the changes of the loads since the last read
        std::uint64_t answersChanged = 0;
    };
    Reads ReadsSoFar() const;
    CatalogueVersion Version() const { return current_.load()->version; }

    // Reads `stored` whole (throws as its ForEach throws) and starts watching it.
    // `stored` must outlive this object.
    SnapshotCatalogue(Catalogue& stored, Options options);
    ~SnapshotCatalogue() override;
    SnapshotCatalogue(const SnapshotCatalogue&) = delete;
    SnapshotCatalogue& operator=(const SnapshotCatalogue&) = delete;

    // From memory for the snapshot's own store, else from the catalogue underneath.
    std::optional<Product> Find(std::string_view barcode, std::string_view store) override;
    // Every row of the catalogue underneath, every store's.
    void ForEach(const std::function<void(const Product&)>& visit) override;
    // The barcodes the snapshot's store answers for: what it serves, not the
    // rows underneath (a chain's row and a store's row of one barcode are one).
    std::size_t Count() override;
    // Loads into the stored catalogue, then serves the result without waiting for the poll.
    LoadResult Load(LoadMode mode, const LoadRecord& record, const std::function<void(const Put& put)>& fill) override;
    LoadResult LoadBarcodes(const std::vector<std::string>& barcodes, const LoadRecord& record,
                            const std::function<void(const Put& put)>& fill) override;
    std::optional<LoadRecord> LastLoad() override;
    std::uint64_t ChangeMark() override;

private:
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    // The answers changed since the table was read: nullopt for a code no longer found.
    using Changes = std::unordered_map<std::string, std::optional<Product>, TextHash, std::equal_to<>>;

    struct Snapshot {
        std::shared_ptr<const ProductTable> products;
        std::shared_ptr<const Changes> changes;
        std::size_t count = 0;  // barcodes answered
        CatalogueVersion version;
        std::optional<LoadRecord> lastLoad;
        std::uint64_t mark = 0;

        std::optional<Product> Find(std::string_view barcode) const;
    };

    std::shared_ptr<const Snapshot> Read();
    // The current snapshot with the changes since it, or nullptr when they
    // cannot be told or are too many: the catalogue is then read whole.
    std::shared_ptr<const Snapshot> ReadChanges(const std::shared_ptr<const Snapshot>& current, std::uint64_t mark);
    void Watch();
    void CheckAvailable() const;
    // After a load through this object: its changes are served at once.
    void Refresh();

    Catalogue& stored_;
    const Options options_;
    std::atomic<std::shared_ptr<const Snapshot>> current_;
    std::atomic<std::uint64_t> generation_{0};  // snapshots swapped in so far
    std::atomic<bool> available_{true};         // false only with unavailableWhileSourceFails
    std::atomic<std::uint64_t> wholeReads_{0};
    std::atomic<std::uint64_t> changeReads_{0};
    std::atomic<std::uint64_t> answersChanged_{0};

    std::mutex stopMutex_;
    std::condition_variable stopped_;
    bool stop_ = false;
    std::thread watcher_;
};

}  // namespace prelume::server
