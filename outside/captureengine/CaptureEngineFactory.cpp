#include "outside/captureengine/CaptureEngineFactory.h"

#include "outside/captureengine/CaptureEngine.h"

HRESULT CCaptureEngineFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    ICaptureEngine* engine = nullptr;
    const HRESULT hr = CCaptureEngine::Create(&engine);
    if (FAILED(hr)) return hr;
    const HRESULT asked = engine->QueryInterface(riid, object);
    engine->Release();
    return asked;
}

// The plug-in stays loaded once it served a class object (recordings run threads in it),
// so there is nothing to lock.
HRESULT CCaptureEngineFactory::LockServer(BOOL) { return S_OK; }
