// IUnknownImpl: the reference-counted base of most of the program's own objects.
// The count starts at 0: the first counted reference (a CComPtr) owns the object, and
// the Release that brings the count back to 0 deletes it. The count is ComObject's; the
// QueryInterface is this base's own: it answers IUnknown only and, for any other
// interface, leaves the out pointer as it was (derived classes override it).
#pragma once

#include "platform/com/ComObject.h"

class IUnknownImpl : public ComObject<ComInterface<IUnknown>> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    virtual ~IUnknownImpl() = default;

protected:
    IUnknownImpl() : ComObject(ComStartCount::Zero) {}
    IUnknownImpl(const IUnknownImpl&) = delete;
    IUnknownImpl& operator=(const IUnknownImpl&) = delete;
};
