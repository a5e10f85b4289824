/*
 * Checks the Win32-style message and last-error calls: which codes have system text, how a lookup
 * fails, and how modules add texts of their own. The message tests read the return value first,
 * since it is the length on success and 0 on failure, and only then ask GetLastError for the
 * reason. The last test shows that the error value belongs to one thread and checks the errno and
 * HRESULT conversions.
 */
#include <gtest/gtest.h>

#include "platform/kernel/Kernel.h"

TEST(SystemMessage, KnownCodesHaveTextEndingInCrLf) {
    for (DWORD code : {static_cast<DWORD>(E_FAIL), static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)),
                       ERROR_FILE_NOT_FOUND}) {
        wchar_t buffer[256];
        const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                       0x400, buffer, 256, nullptr);
        // The length leaves out the terminator, so this bound also keeps buffer + n - 2 inside the
        // buffer.
        ASSERT_GT(n, 2u) << std::hex << code;
        EXPECT_EQ(std::wstring(buffer + n - 2), L"\r\n");
    }
}

TEST(SystemMessage, UnknownCodeAndSmallBufferFail) {
    wchar_t buffer[8];
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x8123ABCD, 0x400, buffer, 8, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_NOT_FOUND);
    // E_FAIL has a text, but not one that fits in 8 characters; the call must fail, not cut it
    // short.
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, E_FAIL, 0x400, buffer, 8, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(SystemMessage, ModulesRegisterTheirOwnTexts) {
    const DWORD code = static_cast<DWORD>(MAKE_HRESULT(1, FACILITY_ITF, 0x0201));
    platform::RegisterMessageText(code, L"Peer lost\r\n");
    wchar_t buffer[64];
    // 9 characters of text plus CR and LF make 11.
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0, buffer, 64, nullptr), 11u);
    EXPECT_STREQ(buffer, L"Peer lost\r\n");
    platform::UnregisterMessageText(code);
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0, buffer, 64, nullptr), 0u);
}

TEST(LastError, IsPerThreadAndMapsErrno) {
    SetLastError(ERROR_ACCESS_DENIED);
    // Starts at 1, so the 0 expected below proves that the thread wrote its own fresh value.
    DWORD other = 1;
    HANDLE t = CreateThread(nullptr, 0, [](LPVOID p) -> DWORD {
        *static_cast<DWORD*>(p) = GetLastError();
        SetLastError(ERROR_DISK_FULL);
        return 0;
    }, &other, 0, nullptr);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
    CloseHandle(t);
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(platform::Win32ErrorFromErrno(ENOENT), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), E_ACCESSDENIED);
    EXPECT_EQ(HRESULT_FROM_WIN32(0), S_OK);
    // A value that is already a failure HRESULT passes through unchanged.
    EXPECT_EQ(HRESULT_FROM_WIN32(static_cast<DWORD>(E_FAIL)), E_FAIL);
}
