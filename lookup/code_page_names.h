// Character set names (IANA names and their usual aliases) and the Windows
// code pages that decode them. Windows' own name lookup (MLang) knows fewer
// than half of these, so the Windows build decodes by this table.
#pragma once

#include <optional>
#include <string_view>

namespace prelume {

// The code page of a character set name, matched as ICU matches names:
// letter case, '-', '_', ' ' and '.' do not count. "cp" or "windows-"
// followed by up to five digits is that code page. Nothing for other names.
std::optional<unsigned> CodePageOfCharset(std::string_view name);

// Whether the name leaves the byte order to a byte-order mark ("utf-16",
// "utf-32": big-endian without one).
bool TakesByteOrderFromMark(std::string_view name);

}  // namespace prelume
