// The address the server listens on: "ADDR:PORT", "[IPv6]:PORT"; port 0 picks a free port.
#pragma once

#include "common/unique_fd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace prelume::server {

struct ListenAddress {
    std::string host;
    std::uint16_t port = 0;
};

std::optional<ListenAddress> ParseListenAddress(std::string_view text);

struct ListeningSocket {
    UniqueFd fd;
    std::string address;  // what it is bound to, with the real port: "127.0.0.1:8080"
};

// Binds and listens; throws ListenError with a one-line reason (busy port included).
ListeningSocket OpenListeningSocket(const ListenAddress& address);

}  // namespace prelume::server
