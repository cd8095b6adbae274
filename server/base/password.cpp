#include "server/base/password.h"

#include <algorithm>

namespace prelume::server {

std::optional<std::string_view> UriPassword(std::string_view uri) {
    const std::size_t scheme = uri.find("://");
    if (scheme == std::string_view::npos) return std::nullopt;
    std::string_view authority = uri.substr(scheme + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    const std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view userInfo = authority.substr(0, at);
    const std::size_t colon = userInfo.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    return userInfo.substr(colon + 1);
}

std::string_view PasswordIn(std::string_view value) {
    if (const auto password = UriPassword(value); password && !password->empty()) return *password;
    // host=... password=secret ...
    for (std::size_t at = value.find("password"); at != std::string_view::npos; at = value.find("password", at + 1)) {
        if (at != 0 && value[at - 1] != ' ' && value[at - 1] != '\t') continue;
        std::size_t i = at + 8;
        while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
        if (i >= value.size() || value[i] != '=') continue;
        ++i;
        while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
        const std::size_t end = std::min(value.find_first_of(" \t", i), value.size());
        if (end > i) return value.substr(i, end - i);
    }
    return {};
}

std::string Blotted(std::string text, std::string_view password) {
    if (password.empty()) return text;
    for (std::size_t at = text.find(password); at != std::string::npos; at = text.find(password, at + 3)) {
        text.replace(at, password.size(), "***");
    }
    return text;
}

}  // namespace prelume::server
