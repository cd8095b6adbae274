// Loads killed at random points: a catalogue must always hold one whole
// generation of products, the old one or the new one, never a mix.
#pragma once

#include "server/catalogue/catalogue.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace prelume::test {

// A catalogue's product count and the one price all of its products have,
// or -1 for a mix.
using Generation = std::pair<std::size_t, std::int64_t>;
Generation GenerationOf(prelume::server::Catalogue& catalogue);

// Generations 1 and 2 take turns, starting from 1, which the catalogue
// holds. Each round, `prepare(next)` makes generation `next` ready
// and gives the prelume-server command that loads it; the command is killed
// with SIGKILL after a random part of 1.1 × `whole` (the time one full load
// took), and `found()` must then give `expected` of the old or of the new
// generation. The random seed is in every failure message.
void KillLoadsAtRandomPoints(int rounds, std::chrono::steady_clock::duration whole,
                             const std::function<std::vector<std::string>(int next)>& prepare,
                             const std::function<Generation()>& found, const std::map<int, Generation>& expected);

}  // namespace prelume::test
