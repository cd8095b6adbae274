/*
 * Decides which peers count as trusted proxies and which client address to take from the
 * X-Forwarded-For values they send. The configured list is parsed once into networks, all or
 * nothing, and each peer is then compared with them by prefix. Reading the forwarded client does
 * not look at the peer, so a caller must check the peer with Contains first. Peers and forwarded
 * clients given as IPv4-mapped IPv6 addresses are treated as IPv4, so one host has one identity on
 * either kind of socket.
 */
#include "server/http/trusted_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace prelume::server {

namespace {

// The first 12 bytes of an IPv4-mapped IPv6 address (::ffff:a.b.c.d); the IPv4 address is the 4
// bytes after them.
constexpr std::uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// An address in text to bytes; nothing for anything else (a host name, a port, brackets).
std::optional<IpNetwork> ReadAddress(std::string_view text) {
    // INET6_ADDRSTRLEN counts the ending NUL, so a text of that length or more cannot be an
    // address. The copy below is needed because inet_pton wants a NUL-terminated string and a view
    // has none.
    if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
    const std::string zeroEnded(text);
    IpNetwork address;
    if (::inet_pton(AF_INET, zeroEnded.c_str(), address.bytes.data()) == 1) {
        // A full-length prefix: an address without "/bits" stands for that one host. An IPv4
        // address fills only the first 4 bytes.
        address.prefixBits = 32;
        return address;
    }
    if (::inet_pton(AF_INET6, zeroEnded.c_str(), address.bytes.data()) == 1) {
        address.v6 = true;
        address.prefixBits = 128;
        return address;
    }
    return std::nullopt;
}

bool SamePrefix(const std::uint8_t* a, const std::uint8_t* b, unsigned bits) {
    const unsigned whole = bits / 8;
    if (std::memcmp(a, b, whole) != 0) return false;
    // Besides saving work, this return keeps a full prefix from reading past the address: with 128
    // bits, `whole` is 16, one beyond the last byte. With 0 bits nothing is compared and every
    // address of the family matches.
    if (bits % 8 == 0) return true;
    // Keeps the leading bits of the byte the prefix ends in: for 20 bits, two whole bytes are
    // compared above and the third under the mask 0xf0.
    const auto mask = static_cast<std::uint8_t>(0xff << (8 - bits % 8));
    return (a[whole] & mask) == (b[whole] & mask);
}

bool HostBitsSet(const IpNetwork& network) {
    const unsigned size = network.v6 ? 16 : 4;
    // Bits are numbered from the highest bit of the first byte, as prefixes count them.
    for (unsigned bit = network.prefixBits; bit < size * 8; ++bit) {
        if (network.bytes[bit / 8] & (0x80 >> (bit % 8))) return true;
    }
    return false;
}

std::string AddressText(const IpNetwork& address) {
    char text[INET6_ADDRSTRLEN] = "";
    ::inet_ntop(address.v6 ? AF_INET6 : AF_INET, address.bytes.data(), text, sizeof text);
    return text;
}

}  // namespace

bool TrustedProxies::Contains(const sockaddr* address) const {
    if (!address) return false;
    bool v6 = false;
    const std::uint8_t* bytes = nullptr;
    if (address->sa_family == AF_INET) {
        bytes = reinterpret_cast<const std::uint8_t*>(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
    } else if (address->sa_family == AF_INET6) {
        bytes = reinterpret_cast<const std::uint8_t*>(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
        // A mapped peer is compared by its last 4 bytes as IPv4; otherwise an IPv4 entry would not
        // match a client that reached an IPv6 socket over IPv4.
        v6 = std::memcmp(bytes, kMappedPrefix, sizeof kMappedPrefix) != 0;
        if (!v6) bytes += sizeof kMappedPrefix;
    } else {
        return false;
    }
    for (const IpNetwork& network : networks_) {
        // The families must agree before the bytes are compared, or a short IPv4 prefix could
        // match the leading bytes of an unrelated IPv6 address.
        if (network.v6 == v6 && SamePrefix(network.bytes.data(), bytes, network.prefixBits)) return true;
    }
    return false;
}

// The first bad entry ends the parse, with `problem` saying why and no partial list returned.
// Empty text and a trailing comma both count as an empty entry.
std::optional<TrustedProxies> ParseTrustedProxies(std::string_view text, std::string& problem) {
    std::vector<IpNetwork> networks;
    for (std::size_t at = 0;;) {
        const std::size_t comma = text.find(',', at);
        const std::string_view item = Trimmed(text.substr(at, comma == std::string_view::npos ? comma : comma - at));
        const std::string shown(item);
        if (item.empty()) {
            problem = "an empty entry";
            return std::nullopt;
        }
        const std::size_t slash = item.find('/');
        auto network = ReadAddress(item.substr(0, slash));
        if (!network) {
            problem = "'" + std::string(item.substr(0, slash)) + "' is not an IPv4 or IPv6 address";
            return std::nullopt;
        }
        if (slash != std::string_view::npos) {
            const std::string_view bits = item.substr(slash + 1);
            const unsigned most = network->v6 ? 128 : 32;
            unsigned value = 0;
            // The limit of three digits matters because `value` can wrap: with a 32-bit unsigned,
            // 4294967304 would come out as 8 and pass the range check. The loop may compute
            // nonsense for other characters, but `valid` then stays false.
            bool valid = !bits.empty() && bits.size() <= 3;
            for (const char c : bits) {
                valid = valid && c >= '0' && c <= '9';
                value = value * 10 + static_cast<unsigned>(c - '0');
            }
            if (!valid || value > most) {
                problem = "'" + shown + "': the prefix length must be 0 to " + std::to_string(most);
                return std::nullopt;
            }
            network->prefixBits = value;
            if (HostBitsSet(*network)) {
                IpNetwork base = *network;
                for (unsigned bit = value; bit < most; ++bit) base.bytes[bit / 8] &= ~(0x80 >> (bit % 8));
                problem = "'" + shown + "' has bits set past its prefix (the network is " + AddressText(base) + "/" +
                          std::to_string(value) + ")";
                return std::nullopt;
            }
        }
        networks.push_back(*network);
        if (comma == std::string_view::npos) break;
        at = comma + 1;
    }
    return TrustedProxies(std::move(networks));
}

std::string ForwardedClient(const std::vector<std::string_view>& forwardedFor) {
    if (forwardedFor.empty()) return "";
    // Proxies append the address they saw, so only the last entry of the last value comes from the
    // trusted peer; anything before it may be the client's own invention. If that entry is not a
    // plain address, the result is empty and no earlier entry is tried.
    const std::string_view last = forwardedFor.back();
    const std::size_t comma = last.rfind(',');
    const auto address = ReadAddress(Trimmed(comma == std::string_view::npos ? last : last.substr(comma + 1)));
    if (!address) return "";
    if (address->v6 && std::memcmp(address->bytes.data(), kMappedPrefix, sizeof kMappedPrefix) == 0) {
        IpNetwork v4;
        std::memcpy(v4.bytes.data(), address->bytes.data() + sizeof kMappedPrefix, 4);
        return AddressText(v4);
    }
    // Writing the address anew from its bytes gives different spellings of one IPv6 address the
    // same text, which callers use as the key for limits and counts.
    return AddressText(*address);
}

}  // namespace prelume::server
