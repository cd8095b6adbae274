// The catalogue a fresh install starts with: a small Brazilian grocery, so that
// the terminal shows something on the first run.
#pragma once

#include "server/catalogue/catalogue.h"
#include "server/product/product.h"

#include <cstddef>

#include <vector>

namespace prelume::server {

std::vector<Product> DemoProducts();

// Replaces what `catalogue` holds with the demo products, recorded as a load
// of kind "demo"; returns how many.
std::size_t LoadDemoCatalogue(Catalogue& catalogue);

}  // namespace prelume::server
