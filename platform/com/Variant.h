// VARIANT: the tagged value of OLE Automation, with the types the system passes:
// VT_EMPTY, VT_NULL, VT_I2, VT_I4, VT_BOOL, VT_BSTR, VT_DISPATCH, VT_UNKNOWN, arrays of
// BSTR and of bytes (VT_ARRAY | VT_BSTR, VT_ARRAY | VT_UI1) and VT_BYREF | VT_I4.
// Any other type is refused with DISP_E_BADVARTYPE.
#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/ComError.h"
#include "platform/com/Unknown.h"

struct IDispatch;
struct SAFEARRAY;

using VARTYPE = unsigned short;
using SCODE = LONG;

// A distinct type, so that an Automation boolean is never mistaken for a 16-bit number.
enum VARIANT_BOOL : std::int16_t { VARIANT_FALSE = 0, VARIANT_TRUE = -1 };

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_BOOL = 11,
    VT_UNKNOWN = 13,
    VT_UI1 = 17,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONG lVal;
        SHORT iVal;
        BYTE bVal;
        VARIANT_BOOL boolVal;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        LONG* plVal;
        PVOID byref;
    };
};
using VARIANTARG = VARIANT;
using LPVARIANT = VARIANT*;

#define V_VT(v) ((v)->vt)
#define V_I2(v) ((v)->iVal)
#define V_I4(v) ((v)->lVal)
#define V_UI1(v) ((v)->bVal)
#define V_BOOL(v) ((v)->boolVal)
#define V_BSTR(v) ((v)->bstrVal)
#define V_UNKNOWN(v) ((v)->punkVal)
#define V_DISPATCH(v) ((v)->pdispVal)
#define V_ARRAY(v) ((v)->parray)
#define V_I4REF(v) ((v)->plVal)
#define V_BYREF(v) ((v)->byref)

// VariantChangeType flags.
constexpr USHORT VARIANT_NOVALUEPROP = 0x01;
constexpr USHORT VARIANT_ALPHABOOL = 0x02;

// Sets the type to VT_EMPTY; the old content is not freed.
void VariantInit(VARIANT* value);
// Frees what the variant owns (string, interface reference, array; nothing for VT_BYREF)
// and leaves VT_EMPTY. DISP_E_BADVARTYPE, leaving the variant as it was, for an unknown type.
HRESULT VariantClear(VARIANT* value);
// Clears `dest`, then makes it a deep copy of `source` (strings and arrays copied,
// interfaces referenced; a VT_BYREF variant copies the pointer).
HRESULT VariantCopy(VARIANT* dest, const VARIANT* source);
// Converts `source` to type `vt` into `dest` (which may be `source`); on failure `dest`
// is left as it was. Supported conversions:
//  - between VT_EMPTY, VT_I2, VT_I4, VT_BOOL and VT_UI1 values (non-zero is true; true is -1);
//  - text to VT_I2, VT_I4, VT_UI1: blanks around an optional sign and decimal digits;
//    DISP_E_OVERFLOW out of range;
//  - text to VT_BOOL: "true" or "false" in any case, or a decimal number (non-zero is true);
//  - numbers to text in decimal; VT_BOOL to "True"/"False" with VARIANT_ALPHABOOL, else "-1"/"0";
//  - VT_BYREF | VT_I4 is read as the VT_I4 it points to;
//  - between VT_DISPATCH and VT_UNKNOWN through QueryInterface;
//  - any type to its own type (a copy) and to VT_EMPTY.
// Everything else gives DISP_E_TYPEMISMATCH.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* source, USHORT flags, VARTYPE vt);
