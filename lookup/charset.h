// Turning a reply body into UTF-8 text by the character set that its
// Content-Type header names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace prelume {

// The charset parameter of a Content-Type value: the first ';'-separated
// piece that begins (after leading blanks) with "charset" in any letter
// case, cut at '='; with exactly two parts, the second, trimmed and without
// enclosing quotes or apostrophes. Nothing otherwise.
std::optional<std::string> CharsetName(std::string_view contentType);

// Whether DecodeCharset reads a body of this charset name as strict UTF-8
// by its own check: no name, an empty name or "utf-8" (any case).
bool IsStrictUtf8Name(const std::optional<std::string>& name);

// Decodes `body` in the named character set to UTF-8. No name, an empty
// name or "utf-8" (any case) mean strict UTF-8. Other names are looked up
// in any letter case among the IANA names and aliases ICU knows, and "cp"
// followed by a Windows code page number. A byte-order mark at the start is
// skipped. Throws QueryFailure for an unknown name or bytes that are not
// valid in the character set; nothing is ever replaced.
// A UTF-8 body is checked and handed back in place, not copied: pages may be large.
std::string DecodeCharset(std::string body, const std::optional<std::string>& name);

}  // namespace prelume
