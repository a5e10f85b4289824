// IUnknownImpl: the reference-counted base of most of the program's own objects.
// It is made as every COM object is (MakeComObject, or CreateInstance where the
// constructor may throw a ComException) and counted by ComObject; the
// QueryInterface is this base's own: it answers IUnknown only and, for any other
// interface, leaves the out pointer as it was (derived classes override it).
#pragma once

#include "platform/com/ComObject.h"

class IUnknownImpl : public ComObject<ComInterface<IUnknown>> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    virtual ~IUnknownImpl() = default;

protected:
    IUnknownImpl() = default;
    IUnknownImpl(const IUnknownImpl&) = delete;
    IUnknownImpl& operator=(const IUnknownImpl&) = delete;
};
