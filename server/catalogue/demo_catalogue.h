// The catalogue a fresh install starts with: a small Brazilian grocery, so that
// the terminal shows something on the first run.
#pragma once

#include "server/product/product.h"

#include <vector>

namespace prelume::server {

std::vector<Product> DemoProducts();

}  // namespace prelume::server
