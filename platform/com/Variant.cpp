/*
 * Manages the contents of variants and converts them between a small set of types. VariantClear
 * releases what a variant owns and VariantCopy duplicates it; both refuse types outside the
 * supported set. VariantChangeType builds its result in a local variant through Convert and
 * replaces the destination only after that succeeded. Numeric conversions pass through a 64-bit
 * integer, which NumberToType range-checks against the target.
 */
#include "platform/com/Variant.h"

#include <cwctype>
#include <string>

#include "platform/com/Dispatch.h"
#include "platform/com/SafeArray.h"

namespace {

bool IsScalarType(VARTYPE vt) {
    switch (vt) {
        case VT_EMPTY:
        case VT_NULL:
        case VT_I2:
        case VT_I4:
        case VT_BOOL:
        case VT_BSTR:
        case VT_DISPATCH:
        case VT_UNKNOWN:
        case VT_UI1: return true;
        default: return false;
    }
}

// The gate for clearing, copying and converting. The one by-reference type is a pointer to a
// 32-bit integer, which the variant does not own.
bool IsSupportedType(VARTYPE vt) {
    return IsScalarType(vt) || vt == (VT_ARRAY | VT_BSTR) || vt == (VT_ARRAY | VT_UI1) || vt == (VT_BYREF | VT_I4);
}

// VT_EMPTY belongs here because an empty source converts as zero.
bool IsNumberType(VARTYPE vt) { return vt == VT_EMPTY || vt == VT_I2 || vt == VT_I4 || vt == VT_BOOL || vt == VT_UI1; }

long long NumberOf(const VARIANT& v) {
    switch (v.vt) {
        case VT_I2: return v.iVal;
        case VT_I4: return v.lVal;
        // True counts as -1, so a true boolean converted to VT_I2 gives -1 and to VT_UI1 gives
        // DISP_E_OVERFLOW.
        case VT_BOOL: return v.boolVal ? -1 : 0;
        case VT_UI1: return v.bVal;
        default: return 0;  // VT_EMPTY
    }
}

// Blanks, an optional sign, decimal digits, blanks. Values beyond 32 bits are reported
// as overflow without being computed further.
HRESULT ParseNumber(const OLECHAR* text, UINT length, long long& value) {
    UINT i = 0;
    while (i < length && std::iswspace(static_cast<wint_t>(text[i]))) ++i;
    bool negative = false;
    if (i < length && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
    const UINT digitsStart = i;
    bool overflow = false;
    long long result = 0;
    while (i < length && text[i] >= L'0' && text[i] <= L'9') {
        // Tested before each multiplication, so `result` stays far below the 64-bit limit. For
        // 99999999999 the first ten digits give 9999999999, and the eleventh sets the flag.
        // Shorter values that still exceed the target are caught by NumberToType.
        if (result > 0xFFFFFFFFLL)
            overflow = true;
        else
            result = result * 10 + (text[i] - L'0');
        ++i;
    }
    if (i == digitsStart) return DISP_E_TYPEMISMATCH;
    while (i < length && std::iswspace(static_cast<wint_t>(text[i]))) ++i;
    // Checked before overflow, so an overlong number followed by other text is a type mismatch,
    // not an overflow.
    if (i != length) return DISP_E_TYPEMISMATCH;
    if (overflow) return DISP_E_OVERFLOW;
    value = negative ? -result : result;
    return S_OK;
}

// Only `text` is lowered, so `word` must be given in lower case. Both must end together: a mere
// prefix does not match.
bool EqualsIgnoringCase(const OLECHAR* text, UINT length, const wchar_t* word) {
    UINT i = 0;
    for (; i < length && word[i]; ++i)
        if (std::towlower(static_cast<wint_t>(text[i])) != static_cast<wint_t>(word[i])) return false;
    return i == length && word[i] == 0;
}

// The text with blanks cut at both ends.
void Trim(const OLECHAR*& text, UINT& length) {
    while (length && std::iswspace(static_cast<wint_t>(text[0]))) ++text, --length;
    while (length && std::iswspace(static_cast<wint_t>(text[length - 1]))) --length;
}

// Sets the type only once the value fits, so after a failure `out` is still VT_EMPTY if it came in
// that way. Thus 70000 to VT_I2 gives DISP_E_OVERFLOW, while any nonzero value is true for
// VT_BOOL.
HRESULT NumberToType(long long value, VARTYPE vt, VARIANT& out) {
    switch (vt) {
        case VT_I2:
            if (value < -32768 || value > 32767) return DISP_E_OVERFLOW;
            out.iVal = static_cast<SHORT>(value);
            break;
        case VT_I4:
            if (value < INT32_MIN || value > INT32_MAX) return DISP_E_OVERFLOW;
            out.lVal = static_cast<LONG>(value);
            break;
        case VT_UI1:
            if (value < 0 || value > 255) return DISP_E_OVERFLOW;
            out.bVal = static_cast<BYTE>(value);
            break;
        case VT_BOOL: out.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE; break;
        default: return DISP_E_TYPEMISMATCH;
    }
    out.vt = vt;
    return S_OK;
}

// Expects `out` to be initialised to VT_EMPTY: the same-type branch calls VariantCopy, which
// clears it first, and converting to VT_EMPTY simply leaves it alone. The order of the branches
// matters, as a matching type is copied before any conversion rule applies.
HRESULT Convert(const VARIANT& source, USHORT flags, VARTYPE vt, VARIANT& out) {
    if (vt == VT_EMPTY) return S_OK;
    if (source.vt == vt) return VariantCopy(&out, &source);
    if (source.vt == (VT_BYREF | VT_I4)) {
        if (!source.plVal) return E_POINTER;
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_I4;
        value.lVal = *source.plVal;
        // The temporary is a plain VT_I4, so the recursion goes one level deep. It owns nothing
        // and needs no clearing.
        return Convert(value, flags, vt, out);
    }
    if (IsNumberType(source.vt)) {
        const long long value = NumberOf(source);
        if (vt == VT_BSTR) {
            std::wstring text;
            // Without VARIANT_ALPHABOOL a true boolean becomes "-1" and a false one "0". An empty
            // source leaves the text without characters.
            if (source.vt == VT_BOOL && (flags & VARIANT_ALPHABOOL))
                text = value ? L"True" : L"False";
            else if (source.vt != VT_EMPTY)
                text = std::to_wstring(value);
            out.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
            if (!out.bstrVal) return E_OUTOFMEMORY;
            out.vt = VT_BSTR;
            return S_OK;
        }
        return NumberToType(value, vt, out);
    }
    if (source.vt == VT_BSTR && IsNumberType(vt)) {
        const OLECHAR* text = source.bstrVal ? source.bstrVal : L"";
        // A null string has length zero, so ParseNumber finds no digits and reports
        // DISP_E_TYPEMISMATCH.
        UINT length = SysStringLen(source.bstrVal);
        long long value = 0;
        if (vt == VT_BOOL) {
            // Needed for the word comparison only, since ParseNumber skips blanks itself. Text
            // that is neither word is read as a number, so "5" becomes true.
            Trim(text, length);
            if (EqualsIgnoringCase(text, length, L"true")) return NumberToType(-1, vt, out);
            if (EqualsIgnoringCase(text, length, L"false")) return NumberToType(0, vt, out);
        }
        const HRESULT hr = ParseNumber(text, length, value);
        if (FAILED(hr)) return hr;
        return NumberToType(value, vt, out);
    }
    if ((source.vt == VT_UNKNOWN || source.vt == VT_DISPATCH) && (vt == VT_UNKNOWN || vt == VT_DISPATCH)) {
        IUnknown* unknown = source.punkVal;  // an IDispatch is an IUnknown
        void* result = nullptr;
        // A null interface converts to a null of the target type. Otherwise the reference that
        // QueryInterface returns passes to `out`, whose VariantClear releases it later.
        if (unknown) {
            const HRESULT hr = unknown->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &result);
            if (FAILED(hr)) return hr == E_NOINTERFACE ? DISP_E_TYPEMISMATCH : hr;
        }
        out.vt = vt;
        out.byref = result;
        return S_OK;
    }
    return DISP_E_TYPEMISMATCH;
}

}  // namespace

void VariantInit(VARIANT* value) {
    if (!value) return;
    value->vt = VT_EMPTY;
    value->wReserved1 = value->wReserved2 = value->wReserved3 = 0;
    value->byref = nullptr;
}

HRESULT VariantClear(VARIANT* value) {
    if (!value) return E_INVALIDARG;
    // The type is checked before any member is read, so a variant must be initialised before its
    // first clear.
    if (!IsSupportedType(value->vt)) return DISP_E_BADVARTYPE;
    HRESULT hr = S_OK;
    switch (value->vt) {
        case VT_BSTR: SysFreeString(value->bstrVal); break;
        case VT_DISPATCH:
        case VT_UNKNOWN:
            // A variant owns one reference to the interface it holds.
            if (value->punkVal) value->punkVal->Release();
            break;
        case VT_ARRAY | VT_BSTR:
        case VT_ARRAY | VT_UI1:
            hr = SafeArrayDestroy(value->parray);
            if (FAILED(hr)) return hr;  // a locked array stays with its variant
            break;
        default: break;
    }
    // Resetting to VT_EMPTY makes a second clear harmless, as the released pointer is gone.
    VariantInit(value);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* source) {
    if (!dest || !source) return E_INVALIDARG;
    // Clearing `dest` below would otherwise destroy the source before it is copied.
    if (dest == source) return S_OK;
    if (!IsSupportedType(source->vt)) return DISP_E_BADVARTYPE;
    // Happens after the type check, so an unsupported source leaves `dest` intact. If a later
    // allocation fails, `dest` stays empty.
    HRESULT hr = VariantClear(dest);
    if (FAILED(hr)) return hr;
    // Starts as a bitwise copy that shares the source's pointers; the switch replaces or adds a
    // reference to the owned ones before anything reaches `dest`.
    VARIANT copy = *source;
    switch (source->vt) {
        case VT_BSTR:
            if (source->bstrVal) {
                copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
                if (!copy.bstrVal) return E_OUTOFMEMORY;
            }
            break;
        case VT_DISPATCH:
        case VT_UNKNOWN:
            if (copy.punkVal) copy.punkVal->AddRef();  // the copy's own reference
            break;
        case VT_ARRAY | VT_BSTR:
        case VT_ARRAY | VT_UI1:
            hr = SafeArrayCopy(source->parray, &copy.parray);
            if (FAILED(hr)) return hr;
            break;
        default: break;
    }
    *dest = copy;
    return S_OK;
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* source, USHORT flags, VARTYPE vt) {
    if (!dest || !source) return E_INVALIDARG;
    if (!IsSupportedType(source->vt) || !IsSupportedType(vt)) return DISP_E_BADVARTYPE;
    VARIANT result;
    VariantInit(&result);
    // A failed conversion returns before `dest` is touched, so the caller keeps the old value.
    HRESULT hr = Convert(*source, flags, vt, result);
    if (FAILED(hr)) {
        VariantClear(&result);
        return hr;
    }
    // `result` owns its own copy, so clearing `dest` is safe also when it is `source`.
    hr = VariantClear(dest);
    // Reached when `dest` holds a locked array: it keeps the array, and the converted value is
    // released here.
    if (FAILED(hr)) {
        VariantClear(&result);
        return hr;
    }
    *dest = result;
    return S_OK;
}
