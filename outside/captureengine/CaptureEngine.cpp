/*
 * Serves the COM calls of one capture object by passing them to a CRecording, of which it holds at
 * most one in m_recording. Start checks its arguments, then starts a fresh CRecording and stores
 * it only once that has worked; Stop, GetFailure and the destructor finish the file. Start, Stop
 * and GetFailure hold m_lock throughout their work on the recording, so they wait for one another.
 * A recording that breaks on its own stays stored until GetFailure or Stop is called.
 */
#include "outside/captureengine/CaptureEngine.h"

#include <new>
#include <string>

#include "outside/captureengine/AudioCapture.h"
#include "platform/com/BstrText.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/SafeArray.h"
#include "platform/kernel/Text.h"

namespace {

// Fails with `hr` and sets the thread's error information to `description`.
HRESULT Fail(HRESULT hr, const std::string& description) {
    // The description is best effort: when the error object cannot be made, `hr` still goes back,
    // just without words.
    CComPtr<ICreateErrorInfo> create;
    if (SUCCEEDED(CreateErrorInfo(&create))) {
        std::wstring text = platform::Utf8ToWide(description);
        create->SetGUID(IID_ICaptureEngine);
        create->SetSource(const_cast<LPOLESTR>(L"CaptureEngine"));
        create->SetDescription(text.data());
        CComPtr<IErrorInfo> info;
        if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info))))
            SetErrorInfo(0, info);
    }
    return hr;
}

}  // namespace

HRESULT CCaptureEngine::Create(ICaptureEngine** engine) {
    if (engine == nullptr) return E_POINTER;
    *engine = MakeComObject<CCaptureEngine>().Detach();
    return *engine != nullptr ? S_OK : E_OUTOFMEMORY;
}

// No lock is taken here, since with the last reference gone no other call can be using the object.
CCaptureEngine::~CCaptureEngine() {
    // Released while recording: the file is finished all the same.
    if (m_recording) {
        std::string ignored;
        m_recording->Stop(ignored);
    }
}

HRESULT CCaptureEngine::Start(LONG mode, LONG flags, BSTR application, BSTR audioDevice, BSTR path) {
    (void)flags;  // 0 or 21 as the main program passes them; nothing depends on them
    // Clears what an earlier call left on this thread, so a caller does not read an old
    // description.
    SetErrorInfo(0, nullptr);
    if (mode != kCaptureModeAvi && mode != kCaptureModeMp3)
        return Fail(E_INVALIDARG, "Unknown recording format " + std::to_string(mode) + ".");
    CRecording::Options options;
    options.kind = mode == kCaptureModeAvi ? CMediaFile::Kind::Avi : CMediaFile::Kind::Mp3;
    options.camera = platform::BstrToUtf8(application);
    options.audioDevice = platform::BstrToUtf8(audioDevice);
    options.path = platform::BstrToUtf8(path);
    if (options.path.empty()) return Fail(E_INVALIDARG, "No output file was given.");
    if (options.kind == CMediaFile::Kind::Avi && options.camera.empty())
        return Fail(E_INVALIDARG, "No video device was given.");
    // Held while the recording starts, which for AVI can include the wait for a first picture;
    // Stop and GetFailure block until then.
    std::lock_guard guard(m_lock);
    // A recording that failed on its own still counts as running: Start answers busy until
    // GetFailure or Stop has ended it.
    if (m_recording && m_recording->IsRecording())
        return Fail(HRESULT_FROM_WIN32(ERROR_BUSY), "A recording is already running.");
    auto recording = std::make_unique<CRecording>();
    std::string error;
    const HRESULT hr = recording->Start(options, error);
    if (FAILED(hr)) return Fail(hr, error);
    m_recording = std::move(recording);
    return S_OK;
}

HRESULT CCaptureEngine::Stop() {
    SetErrorInfo(0, nullptr);
    std::lock_guard guard(m_lock);
    if (!m_recording) return S_FALSE;
    std::string error;
    const HRESULT hr = m_recording->Stop(error);
    // Dropped whether or not the file could be finished, so a second Stop gives S_FALSE.
    m_recording.reset();
    return FAILED(hr) ? Fail(hr, error) : S_OK;
}

HRESULT CCaptureEngine::GetAudioDevices(VARIANT* devices) {
    if (devices == nullptr) return E_POINTER;
    // Overwrites the variant without clearing it, so one that still owns something would leak it.
    VariantInit(devices);
    const std::vector<std::string> names = CAudioCapture::DeviceNames();
    SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(names.size()));
    if (array == nullptr) return Fail(E_OUTOFMEMORY, "Out of memory for the list of audio devices.");
    for (LONG i = 0; i < static_cast<LONG>(names.size()); ++i) {
        const std::wstring wide = platform::Utf8ToWide(names[static_cast<size_t>(i)]);
        BSTR name = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
        // The array stores its own copy of the string, so ours is freed in both cases; freeing
        // null does nothing.
        const HRESULT put = name != nullptr ? SafeArrayPutElement(array, &i, name) : E_OUTOFMEMORY;
        SysFreeString(name);
        if (FAILED(put)) {
            SafeArrayDestroy(array);
            return Fail(put, "Out of memory for the list of audio devices.");
        }
    }
    // Set only when the array is full: after a failure the caller has an empty variant.
    devices->vt = VT_ARRAY | VT_BSTR;
    devices->parray = array;
    return S_OK;
}

HRESULT CCaptureEngine::GetFailure(BSTR* description) {
    if (description == nullptr) return E_POINTER;
    *description = nullptr;
    std::lock_guard guard(m_lock);
    std::string why;
    if (!m_recording || !m_recording->Failed(why)) return S_FALSE;
    std::string ignored;
    // The caller is told `why`, the first cause, rather than any further error from finishing the
    // file.
    m_recording->Stop(ignored);  // finishes what was written
    m_recording.reset();
    const std::wstring text = platform::Utf8ToWide(why);
    *description = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *description != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CCaptureEngine::InterfaceSupportsErrorInfo(REFIID riid) {
    return riid == IID_ICaptureEngine ? S_OK : S_FALSE;
}
