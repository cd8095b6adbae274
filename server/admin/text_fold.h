// Search text without regard to case or accents: "feijao" finds "FEIJÃO".
// Both sides are folded the same way (ICU: canonical decomposition, the
// combining marks dropped, case folding), so any script works the same.
#pragma once

#include <string>
#include <string_view>

namespace prelume::server {

// `text` (UTF-8; bytes that are not are kept as U+FFFD) folded for search.
std::string FoldForSearch(std::string_view text);

}  // namespace prelume::server
