// The registry: hives of keys holding named, typed values.
//
// HKEY_CURRENT_USER lives in $XDG_CONFIG_HOME/dezodu/registry.db (mode 0600).
// HKEY_LOCAL_MACHINE is read from /etc/dezodu/registry.db when it exists and is
// read-only; the variable DEZODU_MACHINE_REGISTRY (or platform::SetMachineRegistryFile)
// points it at a writable file of its own instead.
// HKEY_CLASSES_ROOT is the merged view of the user's class registrations
// (HKEY_CURRENT_USER\Software\Classes, which takes precedence and receives every write)
// and the machine's (HKEY_LOCAL_MACHINE\Software\Classes).
//
// Key and value names compare without regard to ASCII case. Several threads and
// processes may read and write at once: every call is one transaction.
//
// Every call exists for 8-bit (UTF-8) and wide names. Through the wide calls, the data
// of REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ values is wide text; it is stored as UTF-8.
#pragma once

#include "platform/kernel/HResult.h"
#include "platform/kernel/WinTypes.h"

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LSTATUS = LONG;
using LPBYTE = BYTE*;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u)))

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

// Access rights.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_EXECUTE = 0x20019;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Options and dispositions of RegCreateKeyEx.
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Results are Win32 error codes: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND (no such key or
// value), ERROR_ACCESS_DENIED (a read-only hive, a handle without the right, a key that
// still has sub-keys), ERROR_MORE_DATA (buffer too small), ERROR_NO_MORE_ITEMS (end of an
// enumeration), ERROR_KEY_DELETED (the handle's key was deleted), ERROR_INVALID_HANDLE,
// ERROR_INVALID_PARAMETER, ERROR_BAD_PATHNAME, ERROR_CANTREAD and ERROR_CANTWRITE (the
// store failed).

LSTATUS RegOpenKeyEx(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
LSTATUS RegOpenKeyEx(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);

LSTATUS RegCreateKeyEx(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM access,
                       const SECURITY_ATTRIBUTES* security, PHKEY result, LPDWORD disposition);
LSTATUS RegCreateKeyEx(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM access,
                       const SECURITY_ATTRIBUTES* security, PHKEY result, LPDWORD disposition);

LSTATUS RegCloseKey(HKEY key);

// A null or empty name is the key's default value.
LSTATUS RegQueryValueEx(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
LSTATUS RegQueryValueEx(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);

LSTATUS RegSetValueEx(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);
LSTATUS RegSetValueEx(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);

LSTATUS RegDeleteValue(HKEY key, LPCSTR name);
LSTATUS RegDeleteValue(HKEY key, LPCWSTR name);

// Deletes a key without sub-keys (ERROR_ACCESS_DENIED while it has some), with its values.
LSTATUS RegDeleteKey(HKEY key, LPCSTR subKey);
LSTATUS RegDeleteKey(HKEY key, LPCWSTR subKey);

// Deletes a key with everything below it; a null sub-key empties `key` itself.
LSTATUS RegDeleteTree(HKEY key, LPCSTR subKey);
LSTATUS RegDeleteTree(HKEY key, LPCWSTR subKey);

// Sub-keys in name order (ignoring case). `nameSize`: the buffer's size in characters on
// entry, the name's length without the terminator on success.
LSTATUS RegEnumKeyEx(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPSTR keyClass,
                     LPDWORD classSize, void* lastWriteTime);
LSTATUS RegEnumKeyEx(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD reserved, LPWSTR keyClass,
                     LPDWORD classSize, void* lastWriteTime);

// Values in the order they were first written.
LSTATUS RegEnumValue(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPDWORD type,
                     LPBYTE data, LPDWORD dataSize);
LSTATUS RegEnumValue(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD reserved, LPDWORD type,
                     LPBYTE data, LPDWORD dataSize);
