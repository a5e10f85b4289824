// CCaptureEngine: the capture engine's COM object. One recording at a time; Stop, and
// the last Release while recording, finish the file.
#pragma once

#include <memory>
#include <mutex>

#include "outside/captureengine/CaptureEngineInterfaces.h"
#include "outside/captureengine/Recording.h"
#include "platform/com/ComObject.h"
#include "platform/com/IDispatchImpl.h"

inline constexpr DispMember<ICaptureEngine> kCaptureEngineMembers[] = {
    DispMethod<&ICaptureEngine::Start>(L"Start", 1),
    DispMethod<&ICaptureEngine::Stop>(L"Stop", 2),
    DispMethodRetval<&ICaptureEngine::GetAudioDevices>(L"GetAudioDevices", 3),
    DispMethodRetval<&ICaptureEngine::GetFailure>(L"GetFailure", 4),
};

class CCaptureEngine final
    : public ComObject<ComInterface<IDispatchImpl<ICaptureEngine, kCaptureEngineMembers>, IID_ICaptureEngine,
                                    IID_IDispatch>,
                       ComInterface<ISupportErrorInfo, IID_ISupportErrorInfo>> {
public:
    // A new engine with one reference for the caller.
    static HRESULT Create(ICaptureEngine** engine);

    // E_INVALIDARG for an unknown mode or an empty path or application name (AVI);
    // HRESULT_FROM_WIN32(ERROR_BUSY) while recording; the device's, the file's or the
    // encoder's failure otherwise, with the thread's error information set.
    HRESULT STDMETHODCALLTYPE Start(LONG mode, LONG flags, BSTR application, BSTR audioDevice, BSTR path) override;
    // S_FALSE when nothing was recording.
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE GetAudioDevices(VARIANT* devices) override;
    // Finishes a failed recording's file on the caller's thread and says why.
    HRESULT STDMETHODCALLTYPE GetFailure(BSTR* description) override;
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override;

private:
    friend struct ComObjectMaker;  // made through Create
    CCaptureEngine() = default;
    ~CCaptureEngine() override;

    std::mutex m_lock;
    std::unique_ptr<CRecording> m_recording;  // guarded by m_lock
};
