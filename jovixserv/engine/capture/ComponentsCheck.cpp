#include "jovixserv/engine/capture/ComponentsCheck.h"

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

CComponentsCheck::CComponentsCheck(HRESULT* result) {
    bool usable = CanCreate(CLSID_SystemDeviceEnum, IID_ICreateDevEnum) &&
                  CanCreate(CLSID_FilterGraph, IID_IGraphBuilder) &&
                  CanCreate(CLSID_CaptureGraphBuilder2, IID_ICaptureGraphBuilder2);
    if (result != nullptr) *result = usable ? S_OK : E_FAIL;
}
