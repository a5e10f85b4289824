// GUIDs as text, in the registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper-case
// hexadecimal; either case is read).
#pragma once

#include <string>

#include "platform/com/Bstr.h"
#include "platform/com/Guid.h"
#include "platform/com/ComError.h"

// Characters of the text form with its terminator.
constexpr int CHARS_IN_GUID = 39;

// Writes the text form into `buffer`; returns the characters written including the
// terminator, or 0 when `size` is too small (the buffer is then untouched).
int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int size);
// The text form in a block of the task allocator (CoTaskMemFree); E_OUTOFMEMORY, E_INVALIDARG.
HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text);
HRESULT StringFromIID(REFIID iid, LPOLESTR* text);

// Reads the braced text form. Null text gives CLSID_NULL. Any other text gives
// CO_E_CLASSSTRING; the output is then set to CLSID_NULL. (Program ids are class
// registrations and are not read here.)
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
// As CLSIDFromString, failing with E_INVALIDARG.
HRESULT IIDFromString(LPCOLESTR text, IID* iid);

namespace platform {

// The text form as a string.
std::wstring GuidString(REFGUID guid);
// Parses exactly the braced form; false for anything else.
bool ParseGuid(const wchar_t* text, GUID& out);

}  // namespace platform
