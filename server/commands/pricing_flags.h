// The flags of `serve` that set how prices are worked out.
#pragma once

#include "common/command_line.h"
#include "server/commands/command_flags.h"
#include "server/pricing/pricing_options.h"

#include <vector>

namespace prelume::server {

// --scale-labels, --time-zone, --now, --promotion-caption, --regular-caption,
// each with the check that ReadPricingOptions reads its value with, in the
// order of `serve --help`.
std::vector<Flag> PricingFlags();

// Throws UsageError naming the flag.
PricingOptions ReadPricingOptions(const CommandLine& line);

}  // namespace prelume::server
