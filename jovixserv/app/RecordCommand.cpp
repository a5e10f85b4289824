/*
 * Turns clicks on the Record button into calls on the capture engine. OnRecord reads the button's
 * latch and either stops the recording or runs AskAndStart, which goes from the engine's device
 * names through the dialog to the engine's Start. The latch moves only after the engine has
 * accepted the call, or when CheckRecording learns of a failure. An engine must be set first:
 * without one, OnRecord and CheckRecording do nothing.
 */
#include "jovixserv/app/RecordCommand.h"

#include <utility>

#include "jovixserv/app/AppMessageBox.h"
#include "jovixserv/app/DovivCaptureDlg.h"
#include "jovixserv/app/FailureReason.h"
#include "jovixserv/common/TracePoint.h"
#include "platform/com/Activation.h"
#include "platform/com/BstrText.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/SafeArray.h"
#include "platform/kernel/Text.h"

namespace {

// CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER.
constexpr DWORD kEngineContext = 23;

// The VARIANT of GetAudioDevices, cleared on every way out.
struct VariantHolder {
    VARIANT value;
    VariantHolder() { VariantInit(&value); }
    ~VariantHolder() { VariantClear(&value); }
    VariantHolder(const VariantHolder&) = delete;
    VariantHolder& operator=(const VariantHolder&) = delete;
};

// The names in the engine's answer, from the lower to the upper bound. Anything but a
// one-dimensional array of BSTR is refused.
HRESULT DeviceNames(const VARIANT& devices, std::vector<std::string>& names) {
    // The union member parray is read only after vt has confirmed that it holds an array of
    // strings; any other variant becomes null and is refused below.
    SAFEARRAY* array = devices.vt == (VT_ARRAY | VT_BSTR) ? devices.parray : nullptr;
    VARTYPE type = VT_EMPTY;
    if (array == nullptr || SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetVartype(array, &type)) ||
        type != VT_BSTR)
        return DISP_E_TYPEMISMATCH;
    LONG lower = 0, upper = -1;
    RETURN_IF_FAILED(SafeArrayGetLBound(array, 1, &lower));
    RETURN_IF_FAILED(SafeArrayGetUBound(array, 1, &upper));
    // Both bounds are inclusive: 0 and 2 give three names. An empty array has its upper bound one
    // below the lower, so the loop is skipped and the result is S_OK with no names.
    for (LONG i = lower; i <= upper; ++i) {
        BSTR name = nullptr;
        // SafeArrayGetElement hands out a copy of the string, which this loop must free itself.
        RETURN_IF_FAILED(SafeArrayGetElement(array, &i, &name));
        names.push_back(platform::BstrToUtf8(name));
        SysFreeString(name);
    }
    return S_OK;
}

// A BSTR for the engine, freed on every way out; null when there was no memory for it.
struct Text {
    BSTR value;
    explicit Text(const std::string& text) {
        const std::wstring wide = platform::Utf8ToWide(text);
        value = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    }
    ~Text() { SysFreeString(value); }
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
};

}  // namespace

CRecordCommand::CRecordCommand(HWND owner, Button button, DialogRunner runner)
    : m_owner(owner), m_button(std::move(button)), m_runner(std::move(runner)) {
    // An empty runner is replaced here, so AskAndStart can call m_runner without testing it.
    if (!m_runner) m_runner = &CRecordCommand::RunCaptureDialog;
}

HRESULT CRecordCommand::CreateEngine() {
    // The old engine is let go first, because CoCreateInstance writes the new pointer straight
    // into the member and would otherwise overwrite a reference still held.
    m_engine.Release();
    return TRACE_POINT().Check(CoCreateInstance(CLSID_CaptureEngine, nullptr, kEngineContext, IID_ICaptureEngine,
                                                reinterpret_cast<void**>(&m_engine)));
}

bool CRecordCommand::RunCaptureDialog(const std::vector<std::string>& devices, Choice& choice) {
    CDovivCaptureDlg dialog(devices, nullptr);
    // `choice` is filled only on IDOK; after a cancel it keeps what the caller put in.
    if (dialog.DoModal() != IDOK) return false;
    choice.mp3 = dialog.IsMp3();
    choice.path = dialog.GetPath();
    choice.device = dialog.GetAudioDevice();
    return true;
}

void CRecordCommand::OnRecord() {
    if (!m_engine) return;
    if (m_button.isPressed && m_button.isPressed())
        StopRecording();
    else
        StartRecording();
}

void CRecordCommand::CheckRecording() {
    if (!m_engine || !m_button.isPressed || !m_button.isPressed()) return;
    BSTR description = nullptr;
    const HRESULT hr = m_engine->GetFailure(&description);
    const std::string reason = platform::BstrToUtf8(description);
    SysFreeString(description);
    // S_OK means that the engine has a failure to report. With any other result the recording
    // counts as still running and the button stays pressed. The description is freed above this
    // test, so both ways out release it.
    if (hr != S_OK) return;
    TRACE_POINT().Check(HRESULT_FROM_WIN32(ERROR_WRITE_FAULT));
    // Released before the message shows: the timer goes on under the message box.
    m_button.setPressed(false);
    const std::string message = "Recording stopped.\n" + reason;
    AppMessageBox(m_owner, message.c_str(), "Dezodu", MB_OK | MB_ICONERROR);
}

void CRecordCommand::StopRecording() {
    const HRESULT hr = TRACE_POINT().Check(m_engine->Stop());
    if (SUCCEEDED(hr)) {
        m_button.setPressed(false);
        return;
    }
    // The button stays pressed: the next click tries Stop again.
    const std::string message = "Failed to stop capturing process.\n" + Reason(hr);
    AppMessageBox(m_owner, message.c_str(), "Dezodu", MB_OK | MB_ICONERROR);
}

void CRecordCommand::StartRecording() {
    const HRESULT hr = AskAndStart();
    // A cancelled dialog arrives as S_FALSE, which is not a failure code, so it ends without a
    // message.
    if (FAILED(hr)) {
        // The reason is fetched right after the failed call and on the same thread, since it
        // prefers the thread's error information, which later COM calls can replace.
        const std::string message = "Failed to start capturing process.\n" + Reason(hr);
        AppMessageBox(m_owner, message.c_str(), "Dezodu", MB_OK | MB_ICONERROR);
    }
}

HRESULT CRecordCommand::AskAndStart() {
    Choice choice;
    {
        // The block limits the device array's life: it is cleared before the engine starts, on a
        // cancel and on an error alike.
        VariantHolder devices;
        RETURN_IF_FAILED(m_engine->GetAudioDevices(&devices.value));
        std::vector<std::string> names;
        RETURN_IF_FAILED(DeviceNames(devices.value, names));
        // Cancelled by the user: nothing starts, and nothing failed.
        if (!m_runner(names, choice)) return S_FALSE;
    }
    const Text application("Dezodu");
    const Text device(choice.device);
    const Text path(choice.path);
    // An empty device name still gives a zero-length BSTR, not null, so null here can only mean
    // that memory ran out.
    if (application.value == nullptr || device.value == nullptr || path.value == nullptr) return E_OUTOFMEMORY;
    RETURN_IF_FAILED(m_engine->Start(choice.mp3 ? kCaptureModeMp3 : kCaptureModeAvi,
                                     choice.mp3 ? kCaptureFlagsMp3 : kCaptureFlagsAvi, application.value,
                                     device.value, path.value));
    // Pressed only once Start has succeeded; every earlier return leaves the button released, and
    // the next click asks again.
    m_button.setPressed(true);
    return S_OK;
}

std::string CRecordCommand::Reason(HRESULT hr) { return FailureReason(hr); }
