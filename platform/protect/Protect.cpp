/*
 * Implements the Windows data protection calls on libsodium. Both directions check their blobs,
 * derive the key for the call through CallKey and return memory from LocalAlloc that the caller
 * frees. A sealed blob is 5 marker bytes, a 24-byte nonce, a 16-byte authentication tag and the
 * ciphertext, so one byte of input gives 46 bytes. The output blob is written only on success.
 */
#include "platform/protect/Protect.h"

#include <sodium.h>

#include <array>
#include <cstring>

#include "platform/kernel/HResult.h"
#include "platform/kernel/LastError.h"
#include "platform/protect/ProtectKey.h"

namespace {

// CryptUnprotectData compares all five bytes, so changing one makes every blob sealed before
// unreadable.
constexpr unsigned char kMarker[5] = {'D', 'Z', 'P', 'B', 1};
constexpr size_t kHeader = sizeof kMarker + crypto_secretbox_NONCEBYTES;

// The key for one call: the user's key, bound to the caller's entropy.
DWORD CallKey(const DATA_BLOB* entropy, std::array<unsigned char, crypto_secretbox_KEYBYTES>& key) {
    // sodium_init returns 1 when the library is already set up, so it may run at every call and
    // only a negative result is a failure.
    if (sodium_init() < 0) return ERROR_INVALID_FUNCTION;
    std::array<unsigned char, 32> userKey{};
    const DWORD e = platform::LoadProtectKey(userKey);
    if (e == ERROR_SUCCESS) {
        // Null and empty entropy both hash as no input, so they give the same key. Other entropy
        // is hashed with the user's key as the hash key.
        const unsigned char* extra = entropy && entropy->cbData ? entropy->pbData : nullptr;
        crypto_generichash(key.data(), key.size(), extra, extra ? entropy->cbData : 0, userKey.data(), userKey.size());
    }
    sodium_memzero(userKey.data(), userKey.size());
    return e;
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// A null pointer with length 0 is a valid empty blob.
bool BadBlob(const DATA_BLOB* blob) { return blob == nullptr || (blob->cbData > 0 && blob->pbData == nullptr); }

}  // namespace

BOOL CryptProtectData(DATA_BLOB* dataIn, LPCWSTR, DATA_BLOB* entropy, PVOID, PVOID, DWORD flags,
                      DATA_BLOB* dataOut) {
    if (BadBlob(dataIn) || dataOut == nullptr || (entropy && BadBlob(entropy))) return Fail(ERROR_INVALID_PARAMETER);
    if (flags & CRYPTPROTECT_LOCAL_MACHINE) return Fail(ERROR_NOT_SUPPORTED);
    std::array<unsigned char, crypto_secretbox_KEYBYTES> key{};
    if (DWORD e = CallKey(entropy, key); e != ERROR_SUCCESS) return Fail(e);
    const size_t size = kHeader + crypto_secretbox_MACBYTES + dataIn->cbData;
    auto* out = static_cast<unsigned char*>(LocalAlloc(LMEM_FIXED, size));
    if (out == nullptr) {
        sodium_memzero(key.data(), key.size());
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    std::memcpy(out, kMarker, sizeof kMarker);
    unsigned char* nonce = out + sizeof kMarker;
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    // Stands in for the data pointer of an empty input, which may be null; with length 0 it is not
    // read.
    static const unsigned char kNothing = 0;
    crypto_secretbox_easy(out + kHeader, dataIn->cbData ? dataIn->pbData : &kNothing, dataIn->cbData, nonce,
                          key.data());
    sodium_memzero(key.data(), key.size());
    dataOut->cbData = static_cast<DWORD>(size);
    dataOut->pbData = out;
    return TRUE;
}

BOOL CryptUnprotectData(DATA_BLOB* dataIn, LPWSTR* description, DATA_BLOB* entropy, PVOID, PVOID, DWORD,
                        DATA_BLOB* dataOut) {
    if (description) *description = nullptr;
    if (BadBlob(dataIn) || dataOut == nullptr || (entropy && BadBlob(entropy))) return Fail(ERROR_INVALID_PARAMETER);
    // The length is checked first because the comparison and the subtraction below rely on it. The
    // minimum is 45 bytes, a sealed empty input; anything shorter would make the unsigned size
    // wrap around.
    if (dataIn->cbData < kHeader + crypto_secretbox_MACBYTES ||
        std::memcmp(dataIn->pbData, kMarker, sizeof kMarker) != 0)
        return Fail(ERROR_INVALID_DATA);
    std::array<unsigned char, crypto_secretbox_KEYBYTES> key{};
    if (DWORD e = CallKey(entropy, key); e != ERROR_SUCCESS) return Fail(e);
    const size_t size = dataIn->cbData - kHeader - crypto_secretbox_MACBYTES;
    auto* out = static_cast<unsigned char*>(LocalAlloc(LMEM_FIXED, size));
    if (out == nullptr) {
        sodium_memzero(key.data(), key.size());
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    const int opened = crypto_secretbox_open_easy(out, dataIn->pbData + kHeader, dataIn->cbData - kHeader,
                                                  dataIn->pbData + sizeof kMarker, key.data());
    sodium_memzero(key.data(), key.size());
    // Another user's key, other entropy and changed bytes all fail the tag check alike, so they
    // cannot be told apart here.
    if (opened != 0) {
        LocalFree(out);
        return Fail(ERROR_INVALID_DATA);
    }
    dataOut->cbData = static_cast<DWORD>(size);
    dataOut->pbData = out;
    return TRUE;
}
