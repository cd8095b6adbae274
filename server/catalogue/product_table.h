// Products packed one after another in one block of memory and found by
// barcode through an open-addressing index of offsets: about the bytes of the
// products' texts plus a few dozen a product, where a hash map of Product
// objects takes a quarter of a kilobyte each (271 MB for a million products).
// Built once, then only read: any number of threads may Find at once.
#pragma once

#include "server/product/product.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace prelume::server {

class ProductTable {
public:
    // Makes room ahead, as a table read before suggests.
    void Reserve(std::size_t products, std::size_t recordBytes);
    // Appends a product; its barcode must not be in the table yet, or be the
    // barcode of the product added just before, which it then takes the
    // place of (a store's own row after the chain's).
    void Add(const Product& product);
    // Builds the index once every product is in; Find before it finds
    // nothing. Throws std::length_error past 4 GiB of records.
    void Finish();

    std::optional<Product> Find(std::string_view barcode) const;
    std::size_t Size() const { return size_; }
    // The memory the table holds, and the part of it its records take.
    std::size_t Bytes() const;
    std::size_t RecordBytes() const { return records_.size(); }

private:
    std::string_view BarcodeAt(std::uint64_t offset) const;

    std::vector<char> records_;
    std::vector<std::uint64_t> offsets_;  // of each record, until the index is built
    std::vector<std::uint32_t> slots_;    // offset + 1 of the record whose barcode hashes here; 0 when free
    std::size_t size_ = 0;
};

}  // namespace prelume::server
