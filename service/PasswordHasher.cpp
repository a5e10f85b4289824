/*
 * Makes and checks password hashes through libsodium, with the limits fixed at construction.
 */
#include "service/PasswordHasher.h"

#include <sodium.h>

#include <stdexcept>

namespace service {

PasswordHasher::PasswordHasher(unsigned long long opsLimit, size_t memLimit) : m_opsLimit(opsLimit), m_memLimit(memLimit) {
    // sodium_init returns 1 when the library is already set up, so only a negative result is a
    // failure.
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
    if (opsLimit < crypto_pwhash_OPSLIMIT_MIN || memLimit < crypto_pwhash_MEMLIMIT_MIN)
        throw std::runtime_error("password hash limits below libsodium's minimum");
}

std::string PasswordHasher::Hash(std::string_view password) const {
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), m_opsLimit, m_memLimit) != 0)
        throw std::runtime_error("password hashing ran out of memory");
    return out;
}

bool PasswordHasher::Verify(const std::string& hash, std::string_view password) const {
    // The hash string carries its own salt and limits, so hashes made under other settings still
    // verify.
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

bool PasswordHasher::NeedsRehash(const std::string& hash) const {
    // An unreadable hash string gives -1, which also counts as needing a new hash.
    return crypto_pwhash_str_needs_rehash(hash.c_str(), m_opsLimit, m_memLimit) != 0;
}

}  // namespace service
