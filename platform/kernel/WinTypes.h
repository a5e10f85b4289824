// Basic integer, text and handle types under the names the system's code uses.
// Widths follow the 32-bit platform the code was written for: DWORD and LONG are
// 32 bits, pointers and the *_PTR types are native.
#pragma once

#include <cstddef>
#include <cstdint>

using BOOL = int;
using BOOLEAN = unsigned char;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using INT = int;
using UINT = unsigned int;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using DWORD64 = std::uint64_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using PDWORD_PTR = DWORD_PTR*;
using SIZE_T = std::size_t;

using CHAR = char;
using WCHAR = wchar_t;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = wchar_t*;
using LPCWSTR = const wchar_t*;
using LPVOID = void*;
using LPCVOID = const void*;
using PVOID = void*;
using LPDWORD = DWORD*;
using LPLONG = LONG*;

#ifdef UNICODE
using TCHAR = wchar_t;
using LPTSTR = wchar_t*;
using LPCTSTR = const wchar_t*;
// The prefix is pasted onto the argument as written, so it must be a string or character literal;
// a macro name would become L followed by that name.
#define TEXT(s) L##s
#define _T(s) L##s
#else
using TCHAR = char;
using LPTSTR = char*;
using LPCTSTR = const char*;
#define TEXT(s) s
#define _T(s) s
#endif

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define WINAPI
#define CALLBACK
#define STDMETHODCALLTYPE
// Expands to a use of HRESULT, which must be declared before the macro is used.
#define STDAPI extern "C" HRESULT

using HANDLE = void*;
// All bits set, so it differs from nullptr, which CreateThread returns on failure; a check for one
// does not catch the other.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// Both views share the same 8 bytes. On a little-endian machine a QuadPart of 0x100000002 reads as
// LowPart 2 and HighPart 1.
union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};

constexpr DWORD MAX_PATH = 260;
// The largest DWORD is taken as "no time-out", so the longest finite wait is 4294967294 ms.
constexpr DWORD INFINITE = 0xFFFFFFFF;

inline WORD LOWORD(DWORD_PTR v) { return static_cast<WORD>(v & 0xFFFF); }
// Bits 32 and up are dropped: 0x12345678 gives 0x1234 here and 0x5678 from LOWORD.
inline WORD HIWORD(DWORD_PTR v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
