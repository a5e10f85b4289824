// CountedUnknown: a plain IUnknown on the stack that only counts its references, so a
// test can watch what a smart pointer or an enumerator holds. It starts at 1 (the test's
// own) and never deletes itself.
#pragma once

#include "platform/com/Unknown.h"

class CountedUnknown final : public IUnknown {
public:
    ULONG refs = 1;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
};
