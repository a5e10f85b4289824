/*
 * Converts GUIDs to and from the braced text form {8-4-4-4-12}. All formatting ends in
 * StringFromGUID2, which writes upper-case digits into a buffer the caller supplies; the other
 * formatters only provide that buffer. All parsing ends in ParseGuid, which takes either case but
 * no other layout.
 */
#include "platform/com/GuidText.h"

#include <cwchar>

#include "platform/com/TaskMem.h"

namespace {

int HexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    return -1;
}

// Reads `digits` hexadecimal characters at `text`.
bool ReadHex(const wchar_t* text, int digits, std::uint64_t& value) {
    value = 0;
    for (int i = 0; i < digits; ++i) {
        const int v = HexValue(text[i]);
        if (v < 0) return false;
        // Each digit shifts the earlier ones up by four bits: "1F" gives 1, then 1 * 16 + 15 = 31.
        value = (value << 4) | static_cast<unsigned>(v);
    }
    return true;
}

// The text is allocated with CoTaskMemAlloc, so the caller frees it with CoTaskMemFree.
HRESULT StringFromGuidAlloc(REFGUID guid, LPOLESTR* text) {
    if (!text) return E_INVALIDARG;
    *text = static_cast<LPOLESTR>(CoTaskMemAlloc(CHARS_IN_GUID * sizeof(OLECHAR)));
    if (!*text) return E_OUTOFMEMORY;
    StringFromGUID2(guid, *text, CHARS_IN_GUID);
    return S_OK;
}

}  // namespace

namespace platform {

bool ParseGuid(const wchar_t* text, GUID& out) {
    // The exact length is checked first because everything below reads at fixed positions up to
    // 37.
    if (!text || std::wcslen(text) != CHARS_IN_GUID - 1) return false;
    if (text[0] != L'{' || text[9] != L'-' || text[14] != L'-' || text[19] != L'-' || text[24] != L'-' ||
        text[37] != L'}')
        return false;
    std::uint64_t v = 0;
    // Parsing fills a local, so `out` is unchanged when a later digit is bad.
    GUID g{};
    if (!ReadHex(text + 1, 8, v)) return false;
    g.Data1 = static_cast<DWORD>(v);
    if (!ReadHex(text + 10, 4, v)) return false;
    g.Data2 = static_cast<WORD>(v);
    if (!ReadHex(text + 15, 4, v)) return false;
    g.Data3 = static_cast<WORD>(v);
    // Start of each Data4 byte in the text; the step from 22 to 25 skips the dash at 24.
    const int offsets[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!ReadHex(text + offsets[i], 2, v)) return false;
        g.Data4[i] = static_cast<BYTE>(v);
    }
    out = g;
    return true;
}

}  // namespace platform

std::wstring platform::GuidString(REFGUID guid) {
    wchar_t text[CHARS_IN_GUID];
    StringFromGUID2(guid, text, CHARS_IN_GUID);
    return text;
}

// Returns the characters written including the terminator, or 0 with the buffer untouched when it
// is null or too small.
int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int size) {
    if (!buffer || size < CHARS_IN_GUID) return 0;
    std::swprintf(buffer, CHARS_IN_GUID, L"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                  guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return CHARS_IN_GUID;
}

HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text) { return StringFromGuidAlloc(clsid, text); }

HRESULT StringFromIID(REFIID iid, LPOLESTR* text) { return StringFromGuidAlloc(iid, text); }

// Null text succeeds with the null id. Malformed text also leaves the null id, but fails;
// IIDFromString differs only in its error code.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
    if (!clsid) return E_INVALIDARG;
    *clsid = CLSID_NULL;
    if (!text) return S_OK;
    return platform::ParseGuid(text, *clsid) ? S_OK : CO_E_CLASSSTRING;
}

HRESULT IIDFromString(LPCOLESTR text, IID* iid) {
    if (!iid) return E_INVALIDARG;
    *iid = IID_NULL;
    if (!text) return S_OK;
    return platform::ParseGuid(text, *iid) ? S_OK : E_INVALIDARG;
}
