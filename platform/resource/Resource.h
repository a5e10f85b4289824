// Resources by numeric id: pictures, PNG files, strings and other data that the build
// embeds in each program and plug-in (see dezodu_add_resources in cmake/). Module null
// stands for the program itself; a plug-in passes its own module handle.
#pragma once

#include "platform/kernel/Module.h"
#include "platform/kernel/WinTypes.h"

struct HRSRC__;
using HRSRC = HRSRC__*;
#include "platform/kernel/GlobalMemory.h"

#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(p) ((reinterpret_cast<ULONG_PTR>(p) >> 16) == 0)
#ifdef UNICODE
#define MAKEINTRESOURCE MAKEINTRESOURCEW
#else
#define MAKEINTRESOURCE MAKEINTRESOURCEA
#endif

#define RT_CURSOR MAKEINTRESOURCE(1)
#define RT_BITMAP MAKEINTRESOURCE(2)
#define RT_ICON MAKEINTRESOURCE(3)
#define RT_MENU MAKEINTRESOURCE(4)
#define RT_DIALOG MAKEINTRESOURCE(5)
#define RT_STRING MAKEINTRESOURCE(6)
#define RT_RCDATA MAKEINTRESOURCE(10)
#define RT_GROUP_ICON MAKEINTRESOURCE(14)

// Names and types are numbers (MAKEINTRESOURCE) or, for types, texts such as "PNG"
// (compared without regard to case).
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
BOOL FreeResource(HGLOBAL data);

// Copies string `id` into the buffer (cut to size - 1 characters and terminated) and
// returns its length; 0 when there is no such string.
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int size);
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size);

#ifdef UNICODE
#define FindResource FindResourceW
#define LoadString LoadStringW
#else
#define FindResource FindResourceA
#define LoadString LoadStringA
#endif

namespace platform {

// One embedded resource. A type is either a number (typeId) or a name (typeName, upper case).
struct ResourceEntry {
    const wchar_t* typeName;
    WORD typeId;
    WORD id;
    const unsigned char* begin;
    const unsigned char* end;
};

struct StringEntry {
    UINT id;
    const wchar_t* text;
};

// Called by the resource file that the build generates for each binary: `anchor` is an
// address inside that binary and names its module.
void RegisterResources(const void* anchor, bool executable, const ResourceEntry* entries, std::size_t count,
                       const StringEntry* strings, std::size_t stringCount);
void UnregisterResources(const void* anchor, const ResourceEntry* entries, const StringEntry* strings);

// The module handle of the binary that holds `address`; the same value FindResource expects.
HMODULE ModuleOfAddress(const void* address);
// The program's own module (the one whose resources module null finds), or null before it registered.
HMODULE ProgramResourceModule();

}  // namespace platform
