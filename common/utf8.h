// Strict UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
// The terminal decodes pages strictly, and the server checks catalogue texts
// by the same rule, so one bad byte never reaches a page.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace prelume {

// Offset of the first byte that does not belong to valid UTF-8, or nullopt.
std::optional<std::size_t> FindInvalidUtf8(std::string_view bytes);

inline bool IsValidUtf8(std::string_view bytes) { return !FindInvalidUtf8(bytes); }

}  // namespace prelume
