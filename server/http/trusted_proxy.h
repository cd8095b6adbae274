// The reverse proxies (or load balancers) that a chain puts in front of its
// servers: their connections carry the requests of many clients, so they are
// not held to the limit of connections per address, and the client address
// they forward is the one the access log and that limit go by. From any other
// peer a forwarded address is ignored: anyone can write the header.
#pragma once

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace prelume::server {

// An IPv4 or IPv6 network: an address and how many of its leading bits count.
struct IpNetwork {
    bool v6 = false;
    std::array<std::uint8_t, 16> bytes{};  // IPv4 in the first four
    unsigned prefixBits = 0;
};

class TrustedProxies {
public:
    TrustedProxies() = default;
    explicit TrustedProxies(std::vector<IpNetwork> networks) : networks_(std::move(networks)) {}

    bool Empty() const { return networks_.empty(); }
    // Whether a peer at `address` is one of them; an IPv4 peer seen by an
    // IPv6 socket (::ffff:a.b.c.d) counts as its IPv4 address.
    bool Contains(const sockaddr* address) const;

private:
    std::vector<IpNetwork> networks_;
};

// Reads "ADDR|NET[,...]": IPv4 or IPv6 addresses and networks (10.0.0.0/8,
// fd00::/8), separated by commas, blanks around each allowed. On a mistake,
// nothing, and `problem` names the value at fault and why.
std::optional<TrustedProxies> ParseTrustedProxies(std::string_view text, std::string& problem);

// The client address that a trusted proxy forwards, from the values of the
// request's X-Forwarded-For fields in order: the last element of the last
// field, the one the proxy itself added (the ones before it are what the
// client sent, and anyone can send them). In its canonical text
// ("2001:db8::1"); empty when that element is not an IP address.
std::string ForwardedClient(const std::vector<std::string_view>& forwardedFor);

}  // namespace prelume::server
