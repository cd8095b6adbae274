#include "server/catalogue/snapshot_catalogue.h"

#include <exception>

namespace prelume::server {

namespace {

// Reads again when a load commits during a read, so that the record of the
// last load matches the products; a catalogue loaded without pause is taken
// as the last read found it, and the next poll reads it again.
constexpr int kReadAttempts = 3;

}  // namespace

SnapshotCatalogue::SnapshotCatalogue(Catalogue& stored, Options options)
    : stored_(stored), options_(std::move(options)) {
    current_.store(Read());  // Read looks at current_: it must exist first
    watcher_ = std::thread([this] { Watch(); });
}

SnapshotCatalogue::~SnapshotCatalogue() {
    {
        std::lock_guard lock(stopMutex_);
        stop_ = true;
    }
    stopped_.notify_all();
    watcher_.join();
}

std::shared_ptr<const SnapshotCatalogue::Snapshot> SnapshotCatalogue::Read() {
    const std::shared_ptr<const Snapshot> previous = current_.load();
    for (int attempt = 1;; ++attempt) {
        auto snapshot = std::make_shared<Snapshot>();
        // Room for about as much as last time: no copying as the records grow.
        if (previous) {
            snapshot->products.Reserve(previous->products.Size() + previous->products.Size() / 16,
                                       previous->products.RecordBytes() + previous->products.RecordBytes() / 16);
        }
        snapshot->mark = stored_.ChangeMark();
        snapshot->lastLoad = stored_.LastLoad();
        // Rows come in barcode order, the chain's first: the store's own row
        // of a barcode takes the place of the chain's (Add replaces the last).
        stored_.ForEach([&](const Product& p) {
            if (p.store.empty() || p.store == options_.store) snapshot->products.Add(p);
        });
        snapshot->products.Finish();
        if (attempt == kReadAttempts || stored_.ChangeMark() == snapshot->mark) return snapshot;
    }
}

void SnapshotCatalogue::Watch() {
    std::string lastWarning;
    std::unique_lock lock(stopMutex_);
    while (!stopped_.wait_for(lock, options_.poll, [this] { return stop_; })) {
        lock.unlock();
        try {
            if (stored_.ChangeMark() != current_.load()->mark) {
                current_.store(Read());
                generation_.fetch_add(1, std::memory_order_relaxed);
            }
            if (!available_.exchange(true) && options_.warn) options_.warn("the catalogue answers again");
            lastWarning.clear();
        } catch (const std::exception& e) {
            if (options_.unavailableWhileSourceFails) {
                // Said once when it goes, whatever the reasons of the polls after.
                if (available_.exchange(false) && options_.warn) {
                    options_.warn(
                        std::string("cannot reach the catalogue (") + e.what() +
                        "); price requests are closed without an answer (terminals show 'Erro ao consultar!') "
                        "and /health answers 503 until it answers again");
                }
            } else {
                // Said once, not at every poll, until a read succeeds again.
                const std::string warning = std::string("cannot read the catalogue again (") + e.what() +
                                            "); still answering with the products read before";
                if (warning != lastWarning && options_.warn) options_.warn(warning);
                lastWarning = warning;
            }
        }
        lock.lock();
    }
}

void SnapshotCatalogue::CheckAvailable() const {
    if (!available_.load(std::memory_order_acquire)) {
        throw CatalogueUnavailable("the catalogue cannot be reached for now");
    }
}

std::optional<Product> SnapshotCatalogue::Find(std::string_view barcode, std::string_view store) {
    CheckAvailable();
    if (store != options_.store) return stored_.Find(barcode, store);
    return current_.load(std::memory_order_acquire)->products.Find(barcode);
}

void SnapshotCatalogue::ForEach(const std::function<void(const Product&)>& visit) { stored_.ForEach(visit); }

std::size_t SnapshotCatalogue::Count() {
    CheckAvailable();
    return current_.load()->products.Size();
}

LoadResult SnapshotCatalogue::Load(LoadMode mode, const LoadRecord& record,
                                   const std::function<void(const Put& put)>& fill) {
    const LoadResult result = stored_.Load(mode, record, fill);
    current_.store(Read());
    generation_.fetch_add(1, std::memory_order_relaxed);
    return result;
}

std::optional<LoadRecord> SnapshotCatalogue::LastLoad() {
    CheckAvailable();
    // A load that changed nothing refreshes the record without a new
    // generation, and so without a new snapshot: the record is asked of the
    // catalogue underneath (health asks at most once a second), the one read
    // with the products when it cannot answer.
    try {
        return stored_.LastLoad();
    } catch (const std::exception&) {
        return current_.load()->lastLoad;
    }
}

std::uint64_t SnapshotCatalogue::ChangeMark() { return current_.load()->mark; }

}  // namespace prelume::server
