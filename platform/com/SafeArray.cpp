/*
 * Builds and manages single-dimension arrays whose callers hold a pointer into the middle of a
 * larger allocation: a private header in front of the SAFEARRAY remembers the element type.
 * SafeArrayCreate makes the header and a separate zeroed element block, and SafeArrayDestroy frees
 * both. Element access goes through one bounds check, then copies either a string or raw bytes
 * depending on FADF_BSTR. The lock count is changed atomically and holds off only destruction;
 * reads and writes of elements do not consult it.
 */
#include "platform/com/SafeArray.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Every array carries its element type just before the descriptor.
struct Descriptor {
    VARTYPE vt;
    SAFEARRAY array;
};

// Steps back from the public pointer to the start of the allocation. This holds only for arrays
// made by SafeArrayCreate; a SAFEARRAY built elsewhere has no header in front of it.
Descriptor* DescriptorOf(SAFEARRAY* array) {
    return reinterpret_cast<Descriptor*>(reinterpret_cast<char*>(array) - offsetof(Descriptor, array));
}

// Zero marks an unsupported element type, which SafeArrayCreate turns into a null result before it
// divides by the size.
ULONG ElementSize(VARTYPE vt) {
    switch (vt) {
        case VT_BSTR: return sizeof(BSTR);
        case VT_UI1: return 1;
        default: return 0;
    }
}

bool Valid(SAFEARRAY* array) { return array && array->cDims == 1 && (array->fFeatures & FADF_HAVEVARTYPE); }

// The element's offset for `indices`, or false when out of bounds.
bool ElementAt(SAFEARRAY* array, const LONG* indices, void*& element) {
    const auto& bound = array->rgsabound[0];
    // Computed in 64 bits so that extreme indices and bounds cannot overflow. With lower bound 5
    // and 3 elements, index 7 gives offset 2 and is accepted, while index 8 gives 3 and is
    // refused.
    const long long offset = static_cast<long long>(indices[0]) - bound.lLbound;
    if (offset < 0 || offset >= static_cast<long long>(bound.cElements)) return false;
    element = static_cast<char*>(array->pvData) + static_cast<size_t>(offset) * array->cbElements;
    return true;
}

// Relies on each slot being null or an owned string, which the zeroed storage guarantees from the
// start. The slots themselves stay allocated.
void FreeElements(SAFEARRAY* array) {
    if (!(array->fFeatures & FADF_BSTR)) return;
    auto* strings = static_cast<BSTR*>(array->pvData);
    for (ULONG i = 0; i < array->rgsabound[0].cElements; ++i) SysFreeString(strings[i]);
}

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds) {
    const ULONG size = ElementSize(vt);
    if (size == 0 || dims != 1 || !bounds) return nullptr;
    const size_t count = bounds[0].cElements;
    // The element storage stays addressable by a signed 32-bit byte offset, as on the
    // platform the system was written for.
    if (count > static_cast<size_t>(INT32_MAX) / size) return nullptr;
    // Zeroing also starts the lock count at 0, so a new array can be destroyed at once.
    auto* descriptor = static_cast<Descriptor*>(std::calloc(1, sizeof(Descriptor)));
    if (!descriptor) return nullptr;
    // One element for an empty array keeps pvData valid.
    void* data = std::calloc(count ? count : 1, size);
    if (!data) {
        std::free(descriptor);
        return nullptr;
    }
    descriptor->vt = vt;
    SAFEARRAY* array = &descriptor->array;
    array->cDims = 1;
    array->fFeatures = FADF_HAVEVARTYPE | (vt == VT_BSTR ? FADF_BSTR : 0);
    array->cbElements = size;
    array->pvData = data;
    array->rgsabound[0] = bounds[0];
    return array;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements) {
    SAFEARRAYBOUND bound{elements, lowerBound};
    return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
    if (!array) return S_OK;
    if (!Valid(array)) return E_INVALIDARG;
    // Tested before anything is freed, so a refused destroy leaves the array fully usable.
    if (__atomic_load_n(&array->cLocks, __ATOMIC_SEQ_CST) > 0) return DISP_E_ARRAYISLOCKED;
    FreeElements(array);
    std::free(array->pvData);
    std::free(DescriptorOf(array));
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* array) { return array ? array->cDims : 0; }

UINT SafeArrayGetElemsize(SAFEARRAY* array) { return array ? array->cbElements : 0; }

HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt) {
    if (!Valid(array) || !vt) return E_INVALIDARG;
    *vt = DescriptorOf(array)->vt;
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound) {
    if (!Valid(array) || !bound) return E_INVALIDARG;
    if (dim != 1) return DISP_E_BADINDEX;
    *bound = array->rgsabound[0].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound) {
    if (!Valid(array) || !bound) return E_INVALIDARG;
    if (dim != 1) return DISP_E_BADINDEX;
    // The sum is formed in 64 bits. Lower bound 1 with 3 elements gives 3; an empty array gives
    // one less than its lower bound, so 0 elements from 0 give -1.
    const auto& b = array->rgsabound[0];
    *bound = static_cast<LONG>(static_cast<long long>(b.lLbound) + static_cast<long long>(b.cElements) - 1);
    return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* array) {
    if (!Valid(array)) return E_INVALIDARG;
    __atomic_add_fetch(&array->cLocks, 1, __ATOMIC_SEQ_CST);
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* array) {
    if (!Valid(array)) return E_INVALIDARG;
    ULONG locks = __atomic_load_n(&array->cLocks, __ATOMIC_SEQ_CST);
    // A failed exchange reloads the current count into `locks`, so zero is tested again on each
    // retry and racing unlocks cannot take the count below zero.
    do {
        if (locks == 0) return E_UNEXPECTED;
    } while (!__atomic_compare_exchange_n(&array->cLocks, &locks, locks - 1, false, __ATOMIC_SEQ_CST,
                                          __ATOMIC_SEQ_CST));
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
    if (!Valid(array) || !data) return E_INVALIDARG;
    // The lock keeps SafeArrayDestroy from freeing the storage while the caller uses the pointer;
    // each successful call needs a matching SafeArrayUnaccessData.
    SafeArrayLock(array);
    *data = array->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) { return SafeArrayUnlock(array); }

HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* out) {
    if (!Valid(array) || !indices || !out) return E_INVALIDARG;
    void* element = nullptr;
    if (!ElementAt(array, indices, element)) return DISP_E_BADINDEX;
    if (array->fFeatures & FADF_BSTR) {
        BSTR source = *static_cast<BSTR*>(element);
        // Copying by stored length keeps embedded null characters. The caller owns the copy, and
        // whatever `out` held before is overwritten without being freed.
        BSTR copy = source ? SysAllocStringLen(source, SysStringLen(source)) : nullptr;
        if (source && !copy) return E_OUTOFMEMORY;
        *static_cast<BSTR*>(out) = copy;
    } else {
        std::memcpy(out, element, array->cbElements);
    }
    return S_OK;
}

HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* indices, void* value) {
    if (!Valid(array) || !indices) return E_INVALIDARG;
    void* element = nullptr;
    if (!ElementAt(array, indices, element)) return DISP_E_BADINDEX;
    if (array->fFeatures & FADF_BSTR) {
        BSTR source = static_cast<BSTR>(value);
        // The copy is made before the old string is freed, so running out of memory leaves the
        // element as it was, and storing an element's own string back into it works. A null value
        // stores a null string.
        BSTR copy = source ? SysAllocStringLen(source, SysStringLen(source)) : nullptr;
        if (source && !copy) return E_OUTOFMEMORY;
        SysFreeString(*static_cast<BSTR*>(element));
        *static_cast<BSTR*>(element) = copy;
    } else {
        if (!value) return E_INVALIDARG;
        std::memcpy(element, value, array->cbElements);
    }
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** copy) {
    if (!copy) return E_INVALIDARG;
    *copy = nullptr;
    if (!source) return S_OK;
    if (!Valid(source)) return E_INVALIDARG;
    // The source already passed Valid, so its type and dimension count are acceptable here. The
    // lock count is not carried over: the copy starts unlocked.
    SAFEARRAY* result = SafeArrayCreate(DescriptorOf(source)->vt, 1, source->rgsabound);
    if (!result) return E_OUTOFMEMORY;
    const ULONG count = source->rgsabound[0].cElements;
    if (source->fFeatures & FADF_BSTR) {
        auto* from = static_cast<BSTR*>(source->pvData);
        auto* to = static_cast<BSTR*>(result->pvData);
        for (ULONG i = 0; i < count; ++i) {
            if (!from[i]) continue;
            to[i] = SysAllocStringLen(from[i], SysStringLen(from[i]));
            if (!to[i]) {
                // Slots not reached yet are still null, so destroying the partial result frees
                // exactly the strings copied so far.
                SafeArrayDestroy(result);
                return E_OUTOFMEMORY;
            }
        }
    } else if (count) {
        std::memcpy(result->pvData, source->pvData, static_cast<size_t>(count) * source->cbElements);
    }
    *copy = result;
    return S_OK;
}
