// A catalogue held in a map, for the server targets: no database, and it
// remembers the last barcode asked for, so a target can see what code the
// server decoded from a request. Rows are keyed by barcode and store, in the
// order ForEach promises. Safe to call from many threads at once, as the
// interface promises (an HTTP server asks from each of its threads).
#pragma once

#include "server/catalogue/catalogue.h"
#include "server/product/product.h"

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace fuzzref {

class MemoryCatalogue : public prelume::server::Catalogue {
public:
    std::optional<prelume::server::Product> Find(std::string_view barcode, std::string_view store) override {
        std::lock_guard lock(mutex_);
        lastAsked = std::string(barcode);
        if (!firstAsked) firstAsked = lastAsked;
        auto it = products_.find({*lastAsked, std::string(store)});
        if (it == products_.end()) it = products_.find({*lastAsked, std::string()});
        if (it == products_.end()) return std::nullopt;
        return it->second;
    }
    void ForEach(const std::function<void(const prelume::server::Product&)>& visit) override {
        std::lock_guard lock(mutex_);
        for (const auto& [code, product] : products_) visit(product);
    }
    std::size_t Count() override {
        std::lock_guard lock(mutex_);
        return products_.size();
    }
    prelume::server::LoadResult Load(prelume::server::LoadMode mode, const prelume::server::LoadRecord& record,
                                     const std::function<void(const Put& put)>& fill) override {
        return Write(mode, nullptr, record, fill);
    }
    prelume::server::LoadResult LoadBarcodes(const std::vector<std::string>& barcodes,
                                             const prelume::server::LoadRecord& record,
                                             const std::function<void(const Put& put)>& fill) override {
        return Write(prelume::server::LoadMode::kReplace, &barcodes, record, fill);
    }
    std::optional<prelume::server::LoadRecord> LastLoad() override {
        std::lock_guard lock(mutex_);
        return last_;
    }
    std::uint64_t ChangeMark() override {
        std::lock_guard lock(mutex_);
        return loads_;
    }

    // Read only while no request is being served.
    std::optional<std::string> lastAsked;
    std::optional<std::string> firstAsked;  // of a request: the code itself, before its other spellings

private:
    using Key = std::pair<std::string, std::string>;  // barcode, store

    // A keyed replace (`barcodes` given) starts from every row but those of
    // its barcodes and of the barcodes loaded.
    prelume::server::LoadResult Write(prelume::server::LoadMode mode, const std::vector<std::string>* barcodes,
                                      const prelume::server::LoadRecord& record,
                                      const std::function<void(const Put& put)>& fill) {
        std::map<Key, prelume::server::Product> loaded;
        if (mode == prelume::server::LoadMode::kMerge || barcodes) {
            std::lock_guard lock(mutex_);
            loaded = products_;
        }
        std::map<Key, bool> seen;
        std::set<std::string> keys;
        if (barcodes) keys.insert(barcodes->begin(), barcodes->end());
        std::map<Key, prelume::server::Product> incoming;
        fill([&](const prelume::server::Product& p) {
            const Key key{p.barcode, p.store};
            if (mode == prelume::server::LoadMode::kReplace && seen[key]) return false;
            seen[key] = true;
            incoming[key] = p;
            keys.insert(p.barcode);
            return true;
        });
        if (barcodes) std::erase_if(loaded, [&](const auto& row) { return keys.contains(row.first.first); });
        for (auto& [key, product] : incoming) loaded[key] = std::move(product);
        std::lock_guard lock(mutex_);
        // Only what differs counts as written, as in the stored catalogues.
        prelume::server::LoadResult result;
        for (const auto& [key, product] : loaded) {
            const auto old = products_.find(key);
            if (old == products_.end()) {
                ++result.inserted;
            } else if (!(old->second == product)) {
                ++result.updated;
            }
        }
        for (const auto& [key, product] : products_) result.removed += loaded.contains(key) ? 0 : 1;
        last_ = record;
        if (result.Changed()) {
            products_ = std::move(loaded);
            ++loads_;
        }
        result.generation = loads_;
        return result;
    }

    std::mutex mutex_;
    std::map<Key, prelume::server::Product> products_;
    std::optional<prelume::server::LoadRecord> last_;
    std::uint64_t loads_ = 0;
};

}  // namespace fuzzref
