/*
 * Collects products as packed records, then builds a hash index over them for lookups by barcode.
 * Add notes where each record starts, Finish turns those offsets into slots, and Find probes the
 * slots and unpacks the matching record. Fill the table completely before calling Finish.
 */
#include "server/catalogue/product_table.h"

#include "server/catalogue/product_record.h"

#include <bit>
#include <functional>
#include <limits>
#include <stdexcept>

namespace prelume::server {

namespace {

std::size_t Hash(std::string_view barcode) { return std::hash<std::string_view>{}(barcode); }

}  // namespace

void ProductTable::Reserve(std::size_t products, std::size_t recordBytes) {
    offsets_.reserve(products);
    records_.reserve(recordBytes);
}

void ProductTable::Add(const Product& product) {
    // Only the last record is compared, so rows of one barcode must arrive next to each other; the
    // earlier one is cut off the end.
    if (!offsets_.empty() && BarcodeAt(offsets_.back()) == product.barcode) {
        records_.resize(offsets_.back());
        offsets_.pop_back();
    }
    offsets_.push_back(records_.size());
    AppendProductRecord(records_, product);
}

std::string_view ProductTable::BarcodeAt(std::uint64_t offset) const { return RecordBarcode(&records_[offset]); }

void ProductTable::Finish() {
    // The slots hold offset + 1 in 32 bits, which this limit keeps from wrapping round to 0, the
    // mark of a free slot.
    if (records_.size() >= std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("more than 4 GiB of product texts");
    }
    // A copy to give back what doubling left unused; none when reserved about right.
    if (records_.capacity() > records_.size() + records_.size() / 8) records_.shrink_to_fit();
    // Between a third and two thirds full: a lookup probes one or two slots.
    slots_.assign(std::bit_ceil(offsets_.size() + offsets_.size() / 2 + 2), 0);
    // The slot count is a power of two, so the mask wraps a probe round: 1000 products ask for
    // 1502 slots and get 2048.
    const std::size_t mask = slots_.size() - 1;
    for (const std::uint64_t offset : offsets_) {
        std::size_t slot = Hash(BarcodeAt(offset)) & mask;
        while (slots_[slot] != 0) slot = (slot + 1) & mask;
        slots_[slot] = static_cast<std::uint32_t>(offset + 1);
    }
    size_ = offsets_.size();
    offsets_ = {};  // the index holds them now
}

std::optional<Product> ProductTable::Find(std::string_view barcode) const {
    if (slots_.empty()) return std::nullopt;
    const std::size_t mask = slots_.size() - 1;
    // A free slot ends the search; Finish leaves at least one, even in an empty table.
    for (std::size_t slot = Hash(barcode) & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
        const std::uint64_t offset = slots_[slot] - 1;
        if (BarcodeAt(offset) == barcode) return ReadProductRecord(&records_[offset]);
    }
    return std::nullopt;
}

std::size_t ProductTable::Bytes() const {
    return records_.capacity() + offsets_.capacity() * sizeof(std::uint64_t) +
           slots_.capacity() * sizeof(std::uint32_t);
}

}  // namespace prelume::server
