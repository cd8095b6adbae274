// Reading the request target that the terminal sends: "/barcode?param=CODE",
// the code percent-encoded as UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace prelume::server {

struct RequestTarget {
    std::string_view path;   // as sent, before the '?'
    std::string_view query;  // after the first '?', without any '#...'
};

RequestTarget SplitTarget(std::string_view target);

// The decoded value (percent escapes decoded; '+' stays '+', since the
// terminal writes a space as %20) of the first parameter named `name` in `query` (pieces
// cut at '&', each at its first '='), or nullopt when there is none.
std::optional<std::string> QueryParameter(std::string_view query, std::string_view name);

}  // namespace prelume::server
