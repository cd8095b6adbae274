// The shop page's password as it is kept: an Argon2id hash in its encoded
// form ($argon2id$v=19$m=...,t=...,p=...$salt$hash), made and checked by
// libargon2, the reference implementation of the Password Hashing
// Competition's winner, packaged in Debian 12 (libargon2-1): a memory-hard
// hash, so that a copy of the catalogue does not give the password away to
// a guessing machine. The password itself is never kept.
#pragma once

#include <string>
#include <string_view>

namespace prelume::server {

struct HashCost {
    unsigned passes = 3;
    unsigned memoryKiB = 64 * 1024;
    unsigned lanes = 1;
};

// A new hash of `password`, with a random salt. Throws ServerError.
std::string HashPassword(std::string_view password, const HashCost& cost = {});

// Whether `password` is the one `encoded` was made from. False for a hash
// that cannot be read.
bool PasswordMatches(std::string_view password, const std::string& encoded);

// 2 * `bytes` hexadecimal digits from the kernel's random source
// (getrandom). Throws ServerError when it cannot be read.
std::string RandomToken(std::size_t bytes = 32);

// Compares two tokens in a time that depends on their lengths only.
bool SameToken(std::string_view a, std::string_view b);

}  // namespace prelume::server
