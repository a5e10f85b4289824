// SAFEARRAY: one-dimensional arrays of BSTR (VT_BSTR) and of bytes (VT_UI1), with bounds
// and a lock count. An array of BSTR owns its strings: putting an element stores a copy,
// getting one hands out a copy, and destroying the array frees them.
#pragma once

#include "platform/com/Variant.h"

struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};

struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    PVOID pvData;
    SAFEARRAYBOUND rgsabound[1];
};
using LPSAFEARRAY = SAFEARRAY*;

constexpr USHORT FADF_HAVEVARTYPE = 0x0080;
constexpr USHORT FADF_BSTR = 0x0100;

// Null for another element type, another number of dimensions than 1, more than 2 GB of
// elements, or out of memory.
// The elements start zeroed (null strings).
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements);
// DISP_E_ARRAYISLOCKED while locked; null is allowed.
HRESULT SafeArrayDestroy(SAFEARRAY* array);
UINT SafeArrayGetDim(SAFEARRAY* array);
UINT SafeArrayGetElemsize(SAFEARRAY* array);
HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt);
// `dim` counts from 1; DISP_E_BADINDEX for another dimension.
HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound);
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound);
HRESULT SafeArrayLock(SAFEARRAY* array);
// E_UNEXPECTED when the array is not locked.
HRESULT SafeArrayUnlock(SAFEARRAY* array);
// Locks the array and gives its element storage.
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
// `indices` holds one index per dimension. For VT_BSTR `out` receives a new copy (a BSTR*)
// and `value` is the BSTR itself; for VT_UI1 both point to a byte. DISP_E_BADINDEX out of bounds.
HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* out);
HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* indices, void* value);
// A deep copy (a null source gives a null copy).
HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** copy);
