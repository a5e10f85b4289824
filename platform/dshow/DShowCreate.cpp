/*
 * Maps a class id to the graph class it stands for and creates that class in process. The public
 * function checks its arguments, compares the id with each known one and passes the work to one
 * template. Reference counting and constructor failures are left to CreateObject.
 */
#include "platform/dshow/DShowCreate.h"

#include <new>

#include "platform/dshow/CaptureGraphBuilder.h"
#include "platform/dshow/CreateObject.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/FilterMapper.h"
#include "platform/dshow/NullRenderer.h"
#include "platform/dshow/SampleGrabber.h"
#include "platform/dshow/SystemDeviceEnum.h"
#include "platform/dshow/TestCamera.h"
#include "platform/dshow/VideoRenderer.h"

namespace {

constexpr HRESULT kClassNotRegistered = static_cast<HRESULT>(0x80040154);
constexpr HRESULT kNoAggregation = static_cast<HRESULT>(0x80040110);

// T needs a constructor taking an outer object and an HRESULT pointer; the outer is passed as
// null, so the object stands alone. When the constructor or the query for iid fails, the object is
// destroyed.
template <class T>
HRESULT Make(REFIID iid, void** object) {
    return CreateObject([](HRESULT* hr) { return new (std::nothrow) T(nullptr, hr); }, iid, object);
}

}  // namespace

HRESULT DShowCreateInstance(REFCLSID clsid, IUnknown* outer, REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return kNoAggregation;
    if (IsEqualGUID(clsid, CLSID_FilterGraph)) return Make<CFilterGraph>(iid, object);
    if (IsEqualGUID(clsid, CLSID_CaptureGraphBuilder2)) return Make<CCaptureGraphBuilder>(iid, object);
    if (IsEqualGUID(clsid, CLSID_SystemDeviceEnum)) return Make<CSystemDeviceEnum>(iid, object);
    if (IsEqualGUID(clsid, CLSID_SampleGrabber)) return Make<CSampleGrabber>(iid, object);
    if (IsEqualGUID(clsid, CLSID_VideoRenderer)) return Make<CVideoRenderer>(iid, object);
    if (IsEqualGUID(clsid, CLSID_NullRenderer)) return Make<CNullRenderer>(iid, object);
    if (IsEqualGUID(clsid, CLSID_FilterMapper2)) return Make<CFilterMapper2>(iid, object);
    if (IsEqualGUID(clsid, CLSID_DezoduTestCamera)) return Make<CTestCamera>(iid, object);
    return kClassNotRegistered;
}
