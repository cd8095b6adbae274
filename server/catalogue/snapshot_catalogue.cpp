/*
 * Answers one store's product lookups from a copy of the catalogue in memory, which a background
 * thread keeps up to date. Each copy is a snapshot that stays unaltered once published, so readers
 * take the current pointer and need no lock while they search it. A snapshot joins a packed table
 * from the last whole read with a map of the answers changed since; a small change yields a new
 * map over the same table, a large one a whole new read. Loads go to the catalogue underneath and
 * then renew the snapshot, and lookups for other stores go there directly.
 */
#include "server/catalogue/snapshot_catalogue.h"

#include <algorithm>
#include <exception>

namespace prelume::server {

SnapshotCatalogue::SnapshotCatalogue(Catalogue& stored, Options options)
    : stored_(stored), options_(std::move(options)) {
    current_.store(Read());  // Read looks at current_: it must exist first
    // Started last, because Watch reads the mark of the current snapshot without checking that
    // there is one.
    watcher_ = std::thread([this] { Watch(); });
}

SnapshotCatalogue::~SnapshotCatalogue() {
    {
        // Set under the lock, so that the watcher cannot miss the notification between testing
        // stop_ and going to sleep.
        std::lock_guard lock(stopMutex_);
        stop_ = true;
    }
    stopped_.notify_all();
    watcher_.join();
}

std::optional<Product> SnapshotCatalogue::Snapshot::Find(std::string_view barcode) const {
    // The changes come before the table. An entry without a product means the barcode was removed,
    // and it must hide the record the table still holds.
    if (const auto changed = changes->find(barcode); changed != changes->end()) return changed->second;
    return products->Find(barcode);
}

std::shared_ptr<const SnapshotCatalogue::Snapshot> SnapshotCatalogue::Read() {
    const std::shared_ptr<const Snapshot> previous = current_.load();
    auto snapshot = std::make_shared<Snapshot>();
    auto products = std::make_shared<ProductTable>();
    // Room for about as much as last time: no copying as the records grow.
    if (previous) {
        products->Reserve(previous->products->Size() + previous->products->Size() / 16,
                          previous->products->RecordBytes() + previous->products->RecordBytes() / 16);
    }
    // Taken before the rows: a load that commits in between leaves an older mark here, so the next
    // look sees a difference and reads again. Taken after them, the mark could cover rows that
    // were never read.
    snapshot->mark = stored_.ChangeMark();
    // Rows come in barcode order, the chain's first: the store's own row
    // of a barcode takes the place of the chain's (Add replaces the last).
    snapshot->version = stored_.ForEachOfStore(options_.store, [&](const Product& p) { products->Add(p); });
    products->Finish();
    snapshot->count = products->Size();
    snapshot->products = std::move(products);
    snapshot->changes = std::make_shared<const Changes>();
    snapshot->lastLoad = stored_.LastLoad();
    wholeReads_.fetch_add(1, std::memory_order_relaxed);
    return snapshot;
}

// Builds the next snapshot from the current one and the answers changed since its version. Returns
// null when the catalogue cannot tell the changes or they have grown too many, and the caller then
// reads everything. The mark must have been fetched before this call, for the same reason as in
// Read.
std::shared_ptr<const SnapshotCatalogue::Snapshot> SnapshotCatalogue::ReadChanges(
    const std::shared_ptr<const Snapshot>& current, std::uint64_t mark) {
    std::optional<StoreChanges> read = stored_.ChangesSince(current->version, options_.store);
    if (!read) return nullptr;
    // The map is copied for every new snapshot, so its size is bounded: with 80000 products in the
    // table the limit is 10000, or maxChanges if that is larger. A barcode in both the old and the
    // new changes counts twice here.
    const std::size_t limit = std::max(options_.maxChanges, current->products->Size() / 8);
    if (current->changes->size() + read->answers.size() > limit) return nullptr;
    auto snapshot = std::make_shared<Snapshot>();
    snapshot->products = current->products;  // shared, not copied
    auto changes = std::make_shared<Changes>(*current->changes);
    std::size_t count = current->count;
    for (auto& [barcode, answer] : read->answers) {
        // Asked of the current snapshot, before the answer is moved away. From a count of 100, a
        // new barcode gives 101, a removed one 99, and a new price for a known one leaves 100.
        const bool was = current->Find(barcode).has_value();
        count = count - (was ? 1 : 0) + (answer ? 1 : 0);
        changes->insert_or_assign(std::move(barcode), std::move(answer));
    }
    snapshot->changes = std::move(changes);
    snapshot->count = count;
    snapshot->version = read->version;
    snapshot->mark = mark;
    snapshot->lastLoad = current->lastLoad;
    changeReads_.fetch_add(1, std::memory_order_relaxed);
    answersChanged_.fetch_add(read->answers.size(), std::memory_order_relaxed);
    return snapshot;
}

// The three counters are read one after another, so while a read is finishing they may not belong
// to the same moment.
SnapshotCatalogue::Reads SnapshotCatalogue::ReadsSoFar() const {
    return {wholeReads_.load(std::memory_order_relaxed), changeReads_.load(std::memory_order_relaxed),
            answersChanged_.load(std::memory_order_relaxed)};
}

// Runs on the watcher thread until stop_ is set. The lock guards only stop_ and is let go during
// calls to the catalogue, which may take long, so that the destructor can set the flag meanwhile.
void SnapshotCatalogue::Watch() {
    std::string lastWarning;
    auto lastLook = std::chrono::steady_clock::now();
    std::unique_lock lock(stopMutex_);
    while (!stop_) {
        lock.unlock();
        // Word of a load where the catalogue sends it (it waits up to a
        // poll for it), else the poll's own wait.
        const ChangeWord word = stored_.AwaitChange(options_.poll);
        lock.lock();
        if (word == ChangeWord::kNoWord) {
            if (stopped_.wait_for(lock, options_.poll, [this] { return stop_; })) break;
        } else if (stop_) {
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        // A quiet wait normally needs no query, but the mark is still checked once safetyPoll has
        // passed since the last look, and after every wait while the catalogue counts as
        // unavailable, so that its return is noticed.
        if (word == ChangeWord::kQuiet && available_.load() && now - lastLook < options_.safetyPoll) continue;
        lastLook = now;
        lock.unlock();
        try {
            // Marks are compared for being different, not larger. If reading fails, the exception
            // leaves the current snapshot and its mark in place, and a later look tries again.
            if (const std::uint64_t mark = stored_.ChangeMark(); mark != current_.load()->mark) {
                const std::shared_ptr<const Snapshot> current = current_.load();
                std::shared_ptr<const Snapshot> next = ReadChanges(current, mark);
                current_.store(next ? std::move(next) : Read());
                generation_.fetch_add(1, std::memory_order_relaxed);
            }
            // The exchange returns the state before, so the message comes only on the change from
            // unavailable to available.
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
    // The snapshot holds the answers of one store only.
    if (store != options_.store) return stored_.Find(barcode, store);
    return current_.load(std::memory_order_acquire)->Find(barcode);
}

void SnapshotCatalogue::ForEach(const std::function<void(const Product&)>& visit) { stored_.ForEach(visit); }

// Counts the barcodes that have an answer for the configured store, a store's own row and the
// chain's row for one barcode being one.
std::size_t SnapshotCatalogue::Count() {
    CheckAvailable();
    return current_.load()->count;
}

LoadResult SnapshotCatalogue::Load(LoadMode mode, const LoadRecord& record,
                                   const std::function<void(const Put& put)>& fill) {
    const LoadResult result = stored_.Load(mode, record, fill);
    // Renewed on the calling thread, so that the new rows need not wait for the watcher's next
    // look.
    Refresh();
    return result;
}

LoadResult SnapshotCatalogue::LoadBarcodes(const std::vector<std::string>& barcodes, const LoadRecord& record,
                                           const std::function<void(const Put& put)>& fill) {
    const LoadResult result = stored_.LoadBarcodes(barcodes, record, fill);
    Refresh();
    return result;
}

void SnapshotCatalogue::Refresh() {
    const std::shared_ptr<const Snapshot> current = current_.load();
    std::shared_ptr<const Snapshot> next = ReadChanges(current, stored_.ChangeMark());
    current_.store(next ? std::move(next) : Read());
    generation_.fetch_add(1, std::memory_order_relaxed);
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

// The mark of the snapshot being served, not of the catalogue underneath: a caller comparing marks
// sees a change once lookups here can answer with it.
std::uint64_t SnapshotCatalogue::ChangeMark() { return current_.load()->mark; }

}  // namespace prelume::server
