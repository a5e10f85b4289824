// Per-user data protection: data sealed with a key that only the current user can read.
//
// The key is 32 random bytes in $XDG_CONFIG_HOME/dezodu/protect.key, created with mode
// 0600 on first use; a key file that is not a private regular file of the user is refused.
// A protected blob starts with a fixed marker ("DZPB" and a version byte), then a random
// nonce and the data sealed with XSalsa20-Poly1305 (libsodium's secretbox). Unprotecting
// anything else, or a blob that was changed, fails with ERROR_INVALID_DATA, so a caller can
// tell protected data from data that never was.
#pragma once

#include "platform/kernel/LocalMemory.h"
#include "platform/kernel/WinTypes.h"

struct DATA_BLOB {
    DWORD cbData;
    BYTE* pbData;
};
using PDATA_BLOB = DATA_BLOB*;

constexpr DWORD CRYPTPROTECT_UI_FORBIDDEN = 0x1;
constexpr DWORD CRYPTPROTECT_LOCAL_MACHINE = 0x4;  // not offered: fails with ERROR_NOT_SUPPORTED

// Seals `dataIn` for the current user; `entropy`, when given, must be given again to
// unprotect. The output's pbData is freed with LocalFree. The description is not kept.
// FALSE with the last error set on failure.
BOOL CryptProtectData(DATA_BLOB* dataIn, LPCWSTR description, DATA_BLOB* entropy, PVOID reserved, PVOID prompt,
                      DWORD flags, DATA_BLOB* dataOut);

// Opens a blob of CryptProtectData; `description` (optional) receives null.
BOOL CryptUnprotectData(DATA_BLOB* dataIn, LPWSTR* description, DATA_BLOB* entropy, PVOID reserved, PVOID prompt,
                        DWORD flags, DATA_BLOB* dataOut);
