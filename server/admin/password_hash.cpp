/*
 * Makes and checks Argon2id password hashes and produces random hexadecimal tokens. Salts and
 * tokens both come from one loop around getrandom, which fills the whole buffer or throws. The
 * costs and the salt travel inside the encoded hash, so a check needs no settings and hashes made
 * at another cost still verify.
 */
#include "server/admin/password_hash.h"

#include "common/ascii.h"
#include "server/base/error.h"

#include <argon2.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace prelume::server {

namespace {

void RandomBytes(unsigned char* out, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal; the loop
        // continues from what it already has.
        const ssize_t n = ::getrandom(out + got, size - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw ServerError(std::string("cannot read random bytes: ") + std::strerror(errno));
        }
        got += static_cast<std::size_t>(n);
    }
}

}  // namespace

std::string HashPassword(std::string_view password, const HashCost& cost) {
    std::array<unsigned char, 16> salt{};
    RandomBytes(salt.data(), salt.size());
    constexpr std::size_t kHashBytes = 32;
    // The length includes the terminating NUL, where the conversion to a string on return stops.
    const std::size_t length =
        argon2_encodedlen(cost.passes, cost.memoryKiB, cost.lanes, salt.size(), kHashBytes, Argon2_id);
    std::vector<char> encoded(length);
    const int result = argon2id_hash_encoded(cost.passes, cost.memoryKiB, cost.lanes, password.data(), password.size(),
                                             salt.data(), salt.size(), kHashBytes, encoded.data(), encoded.size());
    if (result != ARGON2_OK)
        throw ServerError(std::string("cannot hash the password: ") + argon2_error_message(result));
    return encoded.data();
}

bool PasswordMatches(std::string_view password, const std::string& encoded) {
    if (encoded.rfind("$argon2id$", 0) != 0) return false;
    return argon2id_verify(encoded.c_str(), password.data(), password.size()) == ARGON2_OK;
}

std::string RandomToken(std::size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    RandomBytes(raw.data(), raw.size());
    std::string text;
    for (const unsigned char byte : raw) AppendHexByte(text, byte);
    return text;
}

bool SameToken(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    // Differences are gathered over the full length with no early exit, so the time taken does not
    // show where the first mismatch lies.
    for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace prelume::server
