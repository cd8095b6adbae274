// Passwords kept off the command line and out of what is printed: `ps`
// shows a command line to every user of the machine, and a log is read by
// more people than the database's owner.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace prelume::server {

// The password in a URI's authority, scheme://user:PASSWORD@host/..., which
// may be written empty ("user:@host"); nullopt when the URI has no "user:".
std::optional<std::string_view> UriPassword(std::string_view uri);

// True for "scheme://user:password@host/..." (also with an empty password).
inline bool UriHoldsPassword(std::string_view uri) { return UriPassword(uri).has_value(); }

// The password inside a value, empty when there is none: the one of a URI
// (scheme://user:PASSWORD@host...) and of a "password=PASSWORD" keyword (a
// PostgreSQL connection string).
std::string_view PasswordIn(std::string_view value);
inline bool HoldsPassword(std::string_view value) { return !PasswordIn(value).empty(); }

// `text` with every occurrence of `password` replaced by "***".
std::string Blotted(std::string text, std::string_view password);

}  // namespace prelume::server
