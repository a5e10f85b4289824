// CBaseReferenceClock: the graph's clock, in 100-ns units on CLOCK_MONOTONIC, so that every
// process reads the same time.
#pragma once

#include "platform/dshow/BaseUnknown.h"
#include "platform/dshow/GraphInterfaces.h"

class CBaseReferenceClock : public CUnknown, public IReferenceClock {
public:
    CBaseReferenceClock(const wchar_t* name, IUnknown* outer, HRESULT* hr);

    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) override;

    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* time) override;
    // The clock's own time: the monotonic clock in 100-ns units.
    virtual REFERENCE_TIME GetPrivateTime();
};

// The monotonic clock in 100-ns units.
REFERENCE_TIME MonotonicReferenceTime();
