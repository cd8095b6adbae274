// The flags of `serve` that set how prices are worked out.
#pragma once

#include "common/command_line.h"
#include "server/pricing/pricing_options.h"

namespace prelume::server {

// --scale-labels, --time-zone, --now, --promotion-caption, --regular-caption.
inline constexpr const char* kPricingFlags[] = {"--scale-labels", "--time-zone", "--now", "--promotion-caption",
                                                "--regular-caption"};

// Their lines of `serve --help`.
extern const char* const kPricingFlagsHelp;

// Throws UsageError naming the flag.
PricingOptions ReadPricingOptions(const CommandLine& line);

}  // namespace prelume::server
