// Strict UTF-8 checking: the terminal decodes pages strictly, so one bad byte
// in a catalogue text would turn that product's page into an error.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace prelume::server {

// Offset of the first byte that does not belong to valid UTF-8 (overlong
// forms, surrogates and values above U+10FFFF included), or nullopt.
std::optional<std::size_t> FindInvalidUtf8(std::string_view text);

inline bool IsValidUtf8(std::string_view text) { return !FindInvalidUtf8(text); }

}  // namespace prelume::server
