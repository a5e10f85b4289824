// BSTR: a counted wide string. The text is preceded by its length in bytes (a 32-bit
// prefix) and followed by a terminating zero that the length does not count, so it may
// hold zero characters inside. A null BSTR is a valid value distinct from the empty
// string; every function below accepts it as a string of length 0.
#pragma once

#include "platform/kernel/WinTypes.h"

using OLECHAR = wchar_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;
#define OLESTR(s) L##s

// A copy of the zero-terminated `text`; null for null text or when out of memory.
BSTR SysAllocString(const OLECHAR* text);
// A string of `length` characters copied from `text`; with null `text` the characters are zero.
// Null when out of memory or when the length does not fit the prefix.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
void SysFreeString(BSTR text);
// Characters, not counting the terminator; 0 for null.
UINT SysStringLen(BSTR text);
// Bytes, not counting the terminator; 0 for null.
UINT SysStringByteLen(BSTR text);
// Replaces *target with a copy of `text` (which may point into *target); FALSE, with
// *target unchanged, when out of memory.
INT SysReAllocString(BSTR* target, const OLECHAR* text);
INT SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT length);
