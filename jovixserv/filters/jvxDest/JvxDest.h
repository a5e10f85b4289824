// CjvxDest: the last filter of the capture graph. It renders nothing; it hands every
// finished frame over to the virtual camera readers of other programs (and of this one).
#pragma once

#include <memory>

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/CritSec.h"

class CjvxDestInputPin;

class CjvxDest : public CBaseFilter {
public:
    // `hr` receives the creation result; a failure means the filter must be discarded.
    CjvxDest(IUnknown* outer, HRESULT* hr);
    ~CjvxDest() override;

    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;

    CjvxDestInputPin* InputPin() const { return m_pin.get(); }

private:
    CCritSec m_filterLock;
    CCritSec m_receiveLock;
    std::unique_ptr<CjvxDestInputPin> m_pin;
};
