/*
 * Probes three COM classes by making an object of each and dropping it at once, and hands out the
 * check object only after all three succeed.
 */
#include "jovixserv/engine/capture/ComponentsCheck.h"

#include <new>

#include "platform/dshow/DShow.h"

namespace {

bool CanCreate(REFCLSID clsid, REFIID iid) {
    IUnknown* object = nullptr;
    if (FAILED(DShowCreateInstance(clsid, nullptr, iid, reinterpret_cast<void**>(&object))) || object == nullptr)
        return false;
    object->Release();
    return true;
}

}  // namespace

HRESULT CComponentsCheck::Create(std::unique_ptr<CComponentsCheck>* out) {
    if (out == nullptr) return E_POINTER;
    out->reset();
    // The && chain stops at the first class that cannot be made, so later ones are not tried.
    const bool usable = CanCreate(CLSID_SystemDeviceEnum, IID_ICreateDevEnum) &&
                        CanCreate(CLSID_FilterGraph, IID_IGraphBuilder) &&
                        CanCreate(CLSID_CaptureGraphBuilder2, IID_ICaptureGraphBuilder2);
    if (!usable) return E_FAIL;
    out->reset(new (std::nothrow) CComponentsCheck());
    return *out ? S_OK : E_OUTOFMEMORY;
}
