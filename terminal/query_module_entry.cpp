// The entry point of libprelume-lookup.so, the module the terminal loads on
// its first query (query_module.h). Everything else in the module is
// linked in from the lookup library and stays hidden.
#include "lookup/price_query.h"
#include "terminal/query_module.h"

#include <type_traits>

extern "C" __attribute__((visibility("default"))) void PrelumeConsultarPreco(prelume::QueryWindow& window,
                                                                             const prelume::QuerySettings& settings) {
    prelume::ConsultarPreco(window, settings);
}

static_assert(std::is_same_v<decltype(&PrelumeConsultarPreco), prelume::QueryEntry>);
