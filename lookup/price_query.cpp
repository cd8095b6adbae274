#include "price_query.h"

#include <stdexcept>

namespace prelume {

// Placeholder until the query lands; keeps the tree building.
void ConsultarPreco(QueryWindow& window, const QuerySettings&) {
    window.SetDisplayText(std::string(kErrorText));
    throw std::logic_error("ConsultarPreco is not built yet");
}

}  // namespace prelume
