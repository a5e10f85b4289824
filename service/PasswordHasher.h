// Password hashes for the accounts: libsodium's crypto_pwhash_str (Argon2id) with the
// configured limits; a hash made with other limits is renewed at the next login.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace service {

class PasswordHasher {
public:
    PasswordHasher(unsigned long long opsLimit, size_t memLimit);

    std::string Hash(std::string_view password) const;
    bool Verify(const std::string& hash, std::string_view password) const;
    bool NeedsRehash(const std::string& hash) const;

private:
    unsigned long long m_opsLimit;
    size_t m_memLimit;
};

}  // namespace service
