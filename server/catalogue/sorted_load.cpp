/*
 * Packs the products of a load one behind the other in a byte buffer, refuses a second product of
 * the same barcode and store, and hands them back sorted. Adding writes the record first, then
 * looks its key up in an open-addressed hash table of offsets into that buffer. Ordering sorts
 * small entries of barcode prefix and offset, so the records stay where they are. It empties the
 * hash table, so products are added before the first ordering, which can then be repeated.
 */
#include "server/catalogue/sorted_load.h"

#include "server/catalogue/product_record.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <tuple>

namespace prelume::server {

namespace {

// Points into the buffer, so a key holds only until the buffer next grows.
struct Key {
    std::string_view barcode;
    std::string_view store;
    const char* record;  // the product's record, after its store
};

Key KeyAt(const std::vector<char>& records, std::uint32_t offset) {
    const char* at = records.data() + offset;
    const std::string_view store = ReadRecordText(at);
    return {RecordBarcode(at), store, at};
}

std::size_t Hash(std::string_view barcode, std::string_view store) {
    const std::size_t h = std::hash<std::string_view>{}(barcode);
    // Without the multiplication, a store spelled like the barcode would cancel the hash to 0.
    return store.empty() ? h : h ^ (std::hash<std::string_view>{}(store)*0x9E3779B97F4A7C15ULL);
}

// Eight bytes of `text` from `from`, the first the highest, zeros past its
// end: compared as numbers, the prefixes order as the texts do (a text that
// is a prefix of another comes first), ties left to the whole texts.
std::uint64_t Prefix(std::string_view text, std::size_t from) {
    std::uint64_t value = 0;
    for (std::size_t i = from; i < from + 8; ++i) {
        // "AB" from 0 gives 0x4142000000000000. The cast keeps bytes above 0x7F from turning
        // negative and sorting wrongly.
        value = (value << 8) | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0U);
    }
    return value;
}

}  // namespace

bool SortedLoad::SameKey(std::uint32_t a, std::uint32_t b) const {
    const Key ka = KeyAt(records_, a);
    const Key kb = KeyAt(records_, b);
    return ka.barcode == kb.barcode && ka.store == kb.store;
}

void SortedLoad::Grow() {
    // The size stays a power of two, as the mask needs: 64 slots take 32 products, and the 33rd
    // doubles them.
    slots_.assign(std::max<std::size_t>(64, slots_.size() * 2), 0);
    const std::size_t mask = slots_.size() - 1;
    for (const std::uint32_t offset : offsets_) {
        const Key key = KeyAt(records_, offset);
        std::size_t slot = Hash(key.barcode, key.store) & mask;
        while (slots_[slot] != 0) slot = (slot + 1) & mask;
        slots_[slot] = offset + 1;
    }
}

bool SortedLoad::Add(const Product& product) {
    // At most half full: a probe looks at one or two slots.
    if ((offsets_.size() + 1) * 2 > slots_.size()) Grow();
    const std::size_t mark = records_.size();
    // Appended before the lookup, so that SameKey can compare two offsets; a refused product is
    // cut off again at `mark`.
    AppendRecordText(records_, product.store);
    AppendProductRecord(records_, product);
    if (records_.size() > std::numeric_limits<std::uint32_t>::max()) {
        records_.resize(mark);
        throw std::length_error("more than 4 GiB of product texts in one load");
    }
    const auto offset = static_cast<std::uint32_t>(mark);
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = Hash(product.barcode, product.store) & mask;
    for (; slots_[slot] != 0; slot = (slot + 1) & mask) {
        if (SameKey(slots_[slot] - 1, offset)) {
            records_.resize(mark);
            return false;
        }
    }
    slots_[slot] = offset + 1;
    offsets_.push_back(offset);
    return true;
}

void SortedLoad::ForEachInOrder(const std::function<void(const Product&)>& visit) {
    slots_ = {};  // no more products come
    struct Entry {
        std::uint64_t high;
        std::uint64_t low;
        std::uint32_t offset;
    };
    std::vector<Entry> order;
    order.reserve(offsets_.size());
    for (const std::uint32_t offset : offsets_) {
        const Key key = KeyAt(records_, offset);
        order.push_back({Prefix(key.barcode, 0), Prefix(key.barcode, 8), offset});
    }
    // A barcode of up to 16 bytes is settled by the two numbers; the records are read only on a
    // tie, such as one barcode in two stores.
    std::sort(order.begin(), order.end(), [&](const Entry& a, const Entry& b) {
        if (a.high != b.high) return a.high < b.high;
        if (a.low != b.low) return a.low < b.low;
        const Key ka = KeyAt(records_, a.offset);
        const Key kb = KeyAt(records_, b.offset);
        return std::tie(ka.barcode, ka.store) < std::tie(kb.barcode, kb.store);
    });
    for (const Entry& entry : order) visit(ReadProductRecord(KeyAt(records_, entry.offset).record));
}

}  // namespace prelume::server
