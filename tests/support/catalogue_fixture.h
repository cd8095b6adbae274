// Reading a catalogue file back in a test, and writing a few products into one.
#pragma once

#include "server/catalogue/sqlite_catalogue.h"
#include "server/product/product.h"

#include <ostream>
#include <string>
#include <vector>

namespace prelume::server {

// gtest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of Product.
// It makes a failed comparison show readable fields instead of raw bytes.
inline void PrintTo(const Product& p, std::ostream* os) {
    *os << '{' << p.barcode << " | " << p.description << " | " << p.label1 << ' ' << p.price1Cents << " | " << p.label2
        << ' ' << (p.price2Cents ? std::to_string(*p.price2Cents) : "-");
    if (p.netQuantity) *os << " | " << p.netQuantity->milli << "/1000 " << static_cast<int>(p.netQuantity->unit);
    if (p.promotion) *os << " | " << p.promotion->priceCents << ' ' << p.promotion->start << '-' << p.promotion->end;
    if (!p.store.empty()) *os << " | store " << p.store;
    *os << '}';
}

}  // namespace prelume::server

namespace prelume::test {

// Copies each product inside the callback, so the result does not depend on the catalogue, which
// is destroyed on return.
inline std::vector<server::Product> ReadCatalogue(const std::string& path) {
    server::SqliteCatalogue catalogue(path, server::SqliteCatalogue::Open::kExisting);
    std::vector<server::Product> products;
    catalogue.ForEach([&](const server::Product& p) { products.push_back(p); });
    return products;
}

// Puts all products, in the order given, within a single Load in replace mode.
inline void WriteCatalogue(const std::string& path, const std::vector<server::Product>& products) {
    server::SqliteCatalogue catalogue(path, server::SqliteCatalogue::Open::kCreateIfMissing);
    catalogue.Load(server::LoadMode::kReplace, {"import", "test"}, [&](const server::Catalogue::Put& put) {
        for (const auto& p : products) put(p);
    });
}

// Every line gets its CRLF, the last one too: {"a", "b"} becomes "a\r\nb\r\n", and an empty list
// an empty string.
inline std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

}  // namespace prelume::test
