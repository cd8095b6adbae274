// The products of one load, held packed until they are written in key order
// (barcode, then store). SQLite appends keys that come in order at the end
// of its tree, full page after full page; keys in the scrambled order of an
// ERP's export land all over it, and a million of them cost several times
// as much.
#pragma once

#include "server/product/product.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace prelume::server {

class SortedLoad {
public:
    // Keeps a copy of `product`; false, keeping nothing, when a product of
    // the same barcode and store is already in.
    bool Add(const Product& product);
    std::size_t Size() const { return offsets_.size(); }
    // Hands every product to `visit` in key order. Throws std::length_error
    // past 4 GiB of records.
    void ForEachInOrder(const std::function<void(const Product&)>& visit);

private:
    bool SameKey(std::uint32_t a, std::uint32_t b) const;
    void Grow();

    std::vector<char> records_;           // per product: its store, then its record
    std::vector<std::uint32_t> offsets_;  // of each product, in the order added
    std::vector<std::uint32_t> slots_;    // offset + 1 of the product whose key hashes here; 0 when free
};

}  // namespace prelume::server
