/*
 * Turns the monotonic system clock into reference time and serves it through IReferenceClock.
 */
#include "platform/dshow/ReferenceClock.h"

#include <ctime>

REFERENCE_TIME MonotonicReferenceTime() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // For example, 2 s and 500,000,000 ns give 20,000,000 + 5,000,000 = 25,000,000 units.
    return static_cast<REFERENCE_TIME>(now.tv_sec) * UNITS + now.tv_nsec / 100;
}

CBaseReferenceClock::CBaseReferenceClock(const wchar_t* name, IUnknown* outer, HRESULT* hr) : CUnknown(name, outer) {
    if (hr != nullptr && SUCCEEDED(*hr)) *hr = S_OK;
}

HRESULT CBaseReferenceClock::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (IsEqualIID(riid, IID_IReferenceClock)) return GetInterface(static_cast<IReferenceClock*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
}

// The value comes from the virtual GetPrivateTime, so a derived clock changes the time by
// overriding that alone.
HRESULT CBaseReferenceClock::GetTime(REFERENCE_TIME* time) {
    if (time == nullptr) return E_POINTER;
    *time = GetPrivateTime();
    return S_OK;
}

REFERENCE_TIME CBaseReferenceClock::GetPrivateTime() { return MonotonicReferenceTime(); }
