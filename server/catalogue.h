// The catalogue the server reads prices from. SQLite today; kept behind this
// interface so that another store (PostgreSQL) can take its place.
#pragma once

#include "server/error.h"
#include "server/product.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace prelume::server {

enum class LoadMode {
    kReplace,  // the catalogue becomes exactly the loaded products
    kMerge,    // loaded products are added or overwrite those with the same barcode
};

class Catalogue {
public:
    // Hands one product to the store; false when the barcode was already
    // loaded in this same load (replace mode only).
    using Put = std::function<bool(const Product&)>;

    virtual ~Catalogue() = default;

    // Safe to call from many threads at once; never sees half a load.
    virtual std::optional<Product> Find(std::string_view barcode) = 0;

    // Every product, in barcode order.
    virtual void ForEach(const std::function<void(const Product&)>& visit) = 0;

    virtual std::size_t Count() = 0;

    // Runs `fill`, which hands products to `put`, as one transaction: if fill
    // throws, nothing of it is kept and the exception goes on to the caller.
    virtual void Load(LoadMode mode, const std::function<void(const Put& put)>& fill) = 0;
};

}  // namespace prelume::server
