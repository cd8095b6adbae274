// Reading a price page: the two functions that define the page layout that a
// price server has to write. Both work on UTF-8 bytes; every character the
// rules name is ASCII, so byte rules give the same result as character rules.
#pragma once

#include <string>
#include <string_view>

namespace prelume {

// Removes every tag ('<' up to the next '>', unnested) and trims blanks
// (bytes 0x00..0x20) from both ends of what remains.
std::string RemoverTags(std::string_view page);

// Returns the first line (split at CR LF, CR or LF) that, after its leading
// blanks, begins with `label`, with every occurrence of the label cut out and
// the rest trimmed; empty text when no line begins with the label.
std::string ExtrairCampo(std::string_view text, std::string_view label);

}  // namespace prelume
