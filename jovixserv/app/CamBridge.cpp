/*
 * Runs a helper program as a child process, at most one at a time for each object. Start and Stop
 * both ask Running first, and that is also where a child that ended by itself is noticed and its
 * handles are closed. The program's path is the one given to the constructor or, when that is
 * empty, is looked up in the registry at each start.
 */
#include "jovixserv/app/CamBridge.h"

#include <string>

#include "jovixcam/CamMessages.h"
#include "jovixcam/DovivCamGuids.h"
#include "jovixserv/common/TracePoint.h"
#include "platform/com/GuidText.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Text.h"
#include "platform/registry/Registry.h"

CCamBridge::CCamBridge(std::filesystem::path program) : m_program(std::move(program)) {}

CCamBridge::~CCamBridge() { Stop(); }

std::filesystem::path CCamBridge::FindProgram() {
    wchar_t clsid[64] = {};
    if (StringFromGUID2(CLSID_DovivCam, clsid, 64) == 0) return {};
    const std::wstring path = std::wstring(L"CLSID\\") + clsid + L"\\InprocServer32";
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    wchar_t plugin[4096] = {};
    // One wchar_t is held back from the size, so the zeroed buffer stays terminated even when the
    // stored string has no terminator.
    DWORD size = sizeof plugin - sizeof(wchar_t), type = 0;
    const bool read = RegQueryValueEx(key, static_cast<LPCWSTR>(nullptr), nullptr, &type, reinterpret_cast<BYTE*>(plugin), &size) ==
                          ERROR_SUCCESS &&
                      type == REG_SZ;
    RegCloseKey(key);
    if (!read || plugin[0] == L'\0') return {};
    // The plug-in's file name is dropped and the bridge's put in its place: /a/b/plugin.so leads
    // to /a/b.
    return std::filesystem::path(platform::WideToUtf8(plugin)).parent_path() /
           platform::WideToUtf8(kCamBridgeProgram);
}

bool CCamBridge::Running() {
    if (m_info.hProcess == nullptr) return false;
    // A zero time-out only polls. A result other than WAIT_TIMEOUT, a failed wait included, counts
    // as ended.
    if (WaitForSingleObject(m_info.hProcess, 0) == WAIT_TIMEOUT) return true;
    CloseHandles();
    return false;
}

void CCamBridge::Start() {
    if (Running()) return;
    const std::filesystem::path program = m_program.empty() ? FindProgram() : m_program;
    PROCESS_INFORMATION info{};
    if (program.empty() ||
        !CreateProcessVector(program.string(), {"--owner", std::to_string(GetCurrentProcessId())}, nullptr, &info)) {
        if (!m_toldMissing) {
            const std::wstring text =
                L"The camera is not offered to PipeWire: its bridge " +
                (program.empty() ? std::wstring(L"is not found (the virtual camera is not registered)")
                                 : platform::Utf8ToWide(program.string()) + L" cannot be started");
            TRACE_POINT().Log(S_OK, text.c_str());
        }
        // Not reset by a later successful start, so one object logs this failure once.
        m_toldMissing = true;
        return;
    }
    m_info = info;
    const std::wstring text = L"The camera is offered to PipeWire by " + platform::Utf8ToWide(program.string()) +
                              L" (process " + std::to_wstring(info.dwProcessId) + L")";
    TRACE_POINT().Log(S_OK, text.c_str());
}

void CCamBridge::Stop() {
    if (!Running()) return;
    // It withdraws the camera from PipeWire and lets the camera go in its own order.
    if (!RequestProcessEnd(m_info.hProcess) || WaitForSingleObject(m_info.hProcess, kEndWaitMs) != WAIT_OBJECT_0) {
        // Reached when the request fails or the first wait runs out; the second wait is bounded as
        // well, so Stop cannot hang on it.
        TerminateProcess(m_info.hProcess, 1);
        WaitForSingleObject(m_info.hProcess, kEndWaitMs);
    }
    CloseHandles();
}

void CCamBridge::CloseHandles() {
    if (m_info.hProcess != nullptr) CloseHandle(m_info.hProcess);
    if (m_info.hThread != nullptr) CloseHandle(m_info.hThread);
    // Zeroed handles make a second call harmless, and ProcessId answers 0 again.
    m_info = PROCESS_INFORMATION{};
}
