/*
 * Runs a live broadcast by driving a separate encoder program through its windows. Start writes a
 * private profile holding the stream's address, launches the encoder with it, finds and hides its
 * main window, presses its start button and waits until the window title reports publishing.
 * CheckEncoder then tells whether it still runs, and Stop ends it and removes the profile. The
 * process handle and main window are the shared state: a null handle means no encoder. The waits
 * serve window messages, so handlers can call back in meanwhile; a busy flag refuses a nested
 * Start, or a nested Stop while an encoder runs.
 */
#include "jovixserv/app/BroadcastEngine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cwchar>

#include "jovixserv/app/AppSettings.h"
#include "jovixserv/app/WebPages.h"
#include "jovixserv/common/ComException.h"
#include "jovixserv/common/TracePoint.h"
#include "platform/com/ComPtr.h"
#include "platform/kernel/Places.h"
#include "platform/kernel/Text.h"
#include "platform/user/ServingWait.h"
#include "platform/xml/MsXml.h"

namespace {

constexpr char kProfileName[] = "startup.xml";
constexpr char kProfileFolderName[] = "broadcast";  // in the runtime folder, while a broadcast runs
constexpr char kEncoderProgram[] = "broadcast.dll";
constexpr wchar_t kAddressNode[] = L"flashmediaencoder_profile/output/rtmp/url";
constexpr char kAddressTemplate[] =
    "/mogulus/[YOUR CHANNEL]/username=[YOUR USER NAME]/password=[YOUR PASSWORD]/isAutoLive=true";

// Marks a Start or Stop under way for its lifetime.
struct BusyScope {
    explicit BusyScope(bool& busy) : m_busy(busy) { m_busy = true; }
    ~BusyScope() { m_busy = false; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
    bool& m_busy;
};

void ReplaceAll(std::string& text, const std::string& placeholder, const std::string& value) {
    // The search goes on behind the inserted value, so a value that contains the placeholder
    // cannot cause an endless loop.
    for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
}

}  // namespace

// An empty folder argument means the "encoder" folder beside the running program. Construction
// throws when the folder does not exist, so later methods can build paths from it.
CBroadcastEngine::CBroadcastEngine(const BroadcastTimings& timings, std::filesystem::path encoderFolder)
    : m_timings(timings), m_encoderFolder(std::move(encoderFolder)) {
    if (m_encoderFolder.empty()) m_encoderFolder = GetEncoderFolder();
    std::error_code error;
    if (m_encoderFolder.empty() || !std::filesystem::is_directory(m_encoderFolder, error)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        throw ComException(TRACE_POINT().Check(HResultFromLastError()));
    }
}

// Calls StopEncoder directly, because Stop takes a reference to the object, which must not happen
// during its destruction.
CBroadcastEngine::~CBroadcastEngine() { StopEncoder(); }

std::filesystem::path CBroadcastEngine::GetEncoderFolder() {
    char self[PATH_MAX] = {};
    // readlink adds no terminator, so the string is built from the returned length. A program at
    // /opt/app/bin/main yields /opt/app/bin/encoder.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return {};
    return std::filesystem::path(std::string(self, static_cast<size_t>(length))).parent_path() / "encoder";
}

// Creates the folder if needed and returns an empty path unless it is a real directory owned by
// this user. lstat is used so that a symbolic link fails the directory test instead of being
// followed.
std::filesystem::path CBroadcastEngine::GetProfileFolder() {
    const std::filesystem::path runtime = platform::RuntimeDir();
    if (runtime.empty()) return {};
    const std::filesystem::path folder = runtime / kProfileFolderName;
    if (!platform::CreateDirectories(folder, 0700)) return {};
    struct stat st {};
    // Our own private folder, never one that someone else prepared.
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return {};
    // A folder that already existed may have wider rights than 0700; any group or other bit is
    // taken away, or the folder is refused.
    if ((st.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) return {};
    return folder;
}

std::filesystem::path CBroadcastEngine::ProfilePath() const {
    const std::filesystem::path folder = GetProfileFolder();
    return folder.empty() ? folder : folder / kProfileName;
}

// Fills the address template and puts the ingest host in front. The host goes in unescaped, since
// its colon and port must survive; a channel "news" makes the path begin with "/mogulus/news/".
std::string CBroadcastEngine::BuildAddress(const std::string& ingestHost, const std::string& userName,
                                           const std::string& password, const std::string& channel) {
    // The values are escaped before they go in, so a value that holds a placeholder's text
    // cannot be replaced again.
    std::string path = kAddressTemplate;
    ReplaceAll(path, "[YOUR CHANNEL]", UrlEscape(channel));
    ReplaceAll(path, "[YOUR USER NAME]", UrlEscape(userName));
    ReplaceAll(path, "[YOUR PASSWORD]", UrlEscape(password));
    return "rtmp://" + ingestHost + path;
}

// Loads the profile template from the encoder's folder, changes only its address element in memory
// and saves the result under the private folder, leaving the template untouched. Nothing is
// created on disk until the template has proved readable and has that element.
HRESULT CBroadcastEngine::WriteProfile(const std::string& address) {
    const std::filesystem::path templatePath = m_encoderFolder / kProfileName;
    CComPtr<IXMLDOMDocument2> document;
    HRESULT hr = TRACE_POINT().Check(
        XmlCreateInstance(CLSID_DOMDocument, IID_IXMLDOMDocument2, reinterpret_cast<void**>(&document)));
    if (FAILED(hr)) return hr;
    bool loaded = false;
    hr = document->load(platform::Utf8ToWide(templatePath.string()).c_str(), &loaded);
    if (FAILED(hr) || !loaded)
        return ReportError(TRACE_POINT(), E_UNEXPECTED, L"The encoder's profile %s cannot be read.",
                           templatePath.c_str());
    CComPtr<IXMLDOMNode> node;
    hr = document->selectSingleNode(kAddressNode, &node);
    if (FAILED(hr) || !node)
        return ReportError(TRACE_POINT(), E_UNEXPECTED, L"The encoder's profile %s has no address element.",
                           templatePath.c_str());
    hr = TRACE_POINT().Check(node->put_text(platform::Utf8ToWide(address).c_str()));
    if (FAILED(hr)) return hr;
    const std::filesystem::path profile = ProfilePath();
    if (profile.empty())
        return ReportError(TRACE_POINT(), E_ACCESSDENIED, L"No private folder for the encoder's profile: %s",
                           platform::RuntimeDirProblem().c_str());
    // The file is made private before anything is written into it.
    unlink(profile.c_str());
    // O_EXCL makes the open fail if something took the name again after the unlink, so the file is
    // certain to be new and to have mode 0600 from the start.
    const int fd = open(profile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        SetLastError(platform::Win32ErrorFromErrno(errno));
        return TRACE_POINT().Check(HResultFromLastError());
    }
    close(fd);
    hr = TRACE_POINT().Check(document->save(platform::Utf8ToWide(profile.string()).c_str()));
    // The mode is set once more in case saving changed it. If either step fails the profile is
    // deleted, so no half-written or readable copy of the address remains.
    if (FAILED(hr) || chmod(profile.c_str(), 0600) != 0) {
        DeleteProfile();
        return FAILED(hr) ? hr : TRACE_POINT().Check(E_ACCESSDENIED);
    }
    return S_OK;
}

void CBroadcastEngine::DeleteProfile() {
    // The folder (never made here) goes with its last file.
    const std::filesystem::path runtime = platform::RuntimeDir();
    if (runtime.empty()) return;
    const std::filesystem::path folder = runtime / kProfileFolderName;
    unlink((folder / kProfileName).c_str());
    // rmdir removes only an empty folder, so one that holds other files stays.
    rmdir(folder.c_str());
}

// Launches the encoder with its own folder as working directory. On success the caller owns both
// handles in the returned structure.
HRESULT CBroadcastEngine::StartEncoder(const std::filesystem::path& profile, PROCESS_INFORMATION* information) {
    if (information == nullptr) return TRACE_POINT().Check(E_POINTER);
    // An argument vector: a profile path with spaces stays one argument.
    if (!CreateProcessVector((m_encoderFolder / kEncoderProgram).string(), {"/p", profile.string()},
                             m_encoderFolder.c_str(), information))
        return TRACE_POINT().Check(HResultFromLastError());
    return S_OK;
}

// Returns 0 when the encoder ended, 1 when the time ran out, and a failure code otherwise. Both 0
// and 1 pass as success for FAILED, so callers must compare the value as well. m_process must be
// set before the call.
HRESULT CBroadcastEngine::WaitForEncoder(DWORD milliseconds) {
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    if (!m_quitting) {
        const platform::ServedWait served =
            platform::WaitServingMessages(std::span<const HANDLE>(&m_process, 1), milliseconds);
        if (served.end == platform::ServedWaitEnd::Signalled) return 0;
        if (served.end == platform::ServedWaitEnd::TimedOut) return 1;
        if (served.end != platform::ServedWaitEnd::Quit) return TRACE_POINT().Check(E_FAIL);
        // The flag stays set for later waits too, as the WM_QUIT left in the queue would cut each
        // served wait short. Start clears it.
        m_quitting = true;  // the WM_QUIT is back in the queue for the loop that owns it
    }
    // The program is leaving: the rest of the time waits for the encoder alone.
    const ULONGLONG now = GetTickCount64();
    // Only the remainder is waited for: with 5000 ms asked and the quit arriving after 2000, about
    // 3000 are left. A deadline already passed gives 0 instead of wrapping around to a huge
    // unsigned value.
    const DWORD waited =
        WaitForSingleObject(m_process, now >= deadline ? 0 : static_cast<DWORD>(deadline - now));
    return waited == WAIT_OBJECT_0 ? 0 : waited == WAIT_TIMEOUT ? 1 : TRACE_POINT().Check(E_FAIL);
}

// Polls the active window of the encoder's first thread until it looks like the main one: no
// parent or owner, a system menu, and visible. That window is hidden and returned. Other active
// windows are put out of sight while the polling continues, for findTries rounds at most.
HRESULT CBroadcastEngine::FindEncoderWindow(const PROCESS_INFORMATION& information, HWND* window) {
    if (window == nullptr) return TRACE_POINT().Check(E_POINTER);
    if (WaitForInputIdle(information.hProcess, m_timings.idleTimeoutMs) != 0)
        return ReportError(TRACE_POINT(), E_FAIL, L"Starting FlashMediaEncoder is failed.");
    HWND handledLast = nullptr;
    for (DWORD attempt = 0; attempt < m_timings.findTries; ++attempt) {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        if (!GetGUIThreadInfo(information.dwThreadId, &info)) return TRACE_POINT().Check(HResultFromLastError());
        if (HWND active = info.hwndActive) {
            HWND parent = GetParent(active);
            if (parent == nullptr && (GetWindowLongW(active, GWL_STYLE) & WS_SYSMENU) != 0 && IsWindowVisible(active)) {
                ShowWindow(active, SW_HIDE);
                *window = active;
                return S_OK;
            }
            // A dialog that stays active over several rounds is hidden and its owner moved only
            // once.
            if (active != handledLast) {
                // A dialog before the main window: out of sight, and its owner too.
                ShowWindow(active, SW_HIDE);
                if (parent != nullptr)
                    SetWindowPos(parent, HWND_BOTTOM, 10000, 10000, 0, 0, SWP_NOACTIVATE | SWP_NOSIZE);
                handledLast = active;
            }
        }
        // This wait is the polling interval and also notices at once when the encoder ends.
        const HRESULT waited = WaitForEncoder(m_timings.findWaitMs);
        if (FAILED(waited)) return waited;
        if (waited == 0) break;  // the encoder ended
    }
    return ReportError(TRACE_POINT(), E_FAIL, L"Initializing FlashMediaEncoder is failed.");
}

// Waits for the button to become enabled, up to pressTries checks with pressWaitMs between them,
// then clicks it. The two texts are the errors for a button that is absent and one that stays
// disabled.
HRESULT CBroadcastEngine::PressButton(HWND window, int id, const wchar_t* missing, const wchar_t* disabled) {
    HWND button = GetDlgItem(window, id);
    if (button == nullptr) return ReportError(TRACE_POINT(), E_FAIL, L"%ls", missing);
    for (DWORD attempt = 0; attempt < m_timings.pressTries; ++attempt) {
        if (IsWindowEnabled(button)) {
            SetActiveWindow(button);  // another program's window stays its own: refused, as it may be
            // Posted rather than sent, so this program does not hang on a click handler that is
            // slow or opens a dialog. Success therefore means the click was queued, not that it
            // took effect.
            if (!PostMessageW(button, BM_CLICK, 0, 0)) return TRACE_POINT().Check(HResultFromLastError());
            return S_OK;
        }
        const HRESULT waited = WaitForEncoder(m_timings.pressWaitMs);
        if (FAILED(waited)) return waited;
        if (waited == 0) break;  // the encoder ended: its button never will be enabled
    }
    return ReportError(TRACE_POINT(), E_FAIL, L"%ls", disabled);
}

HRESULT CBroadcastEngine::PressStart(HWND window) {
    return PressButton(window, kStartButton, L"Can't control FlashMediaEncoder: Start button is not found.",
                       L"Can't control FlashMediaEncoder: Start button is not enabled.");
}

HRESULT CBroadcastEngine::PressStop(HWND window) {
    return PressButton(window, kStopButton, L"Can't control FlashMediaEncoder: Stop button is not found.",
                       L"Can't control FlashMediaEncoder: Stop button is not enabled.");
}

// Ends any earlier encoder, then runs the whole sequence and returns S_OK only once the encoder is
// publishing. If a step after the launch fails, the process and profile stay, and a later Stop,
// Start or the destructor clears them.
HRESULT CBroadcastEngine::Start(const std::string& userName, const std::string& password,
                                const std::string& channel) {
    if (m_busy) return TRACE_POINT().Check(HRESULT_FROM_WIN32(ERROR_BUSY));  // called again from a handler run by a wait
    CComPtr<CBroadcastEngine> keepAlive(this);  // a nested message handler may drop the last reference
    // Declared after keepAlive and so destroyed before it: the flag is reset while the object
    // surely still exists.
    const BusyScope busy(m_busy);
    const std::string address = BuildAddress(GetBroadcastHost(), userName, password, channel);
    HRESULT hr = StopEncoder();
    if (FAILED(hr)) return hr;
    // Cleared after StopEncoder, whose wait may have set it.
    m_quitting = false;
    hr = WriteProfile(address);
    if (FAILED(hr)) return hr;
    PROCESS_INFORMATION information{};
    hr = StartEncoder(ProfilePath(), &information);
    if (FAILED(hr)) {
        DeleteProfile();
        return hr;
    }
    // Stored before the window search, because WaitForEncoder waits on this handle.
    m_process = information.hProcess;
    m_lastExitCode = STILL_ACTIVE;
    CloseHandle(information.hThread);
    hr = FindEncoderWindow(information, &m_mainWindow);
    if (FAILED(hr)) return hr;
    hr = PressStart(m_mainWindow);
    if (FAILED(hr)) return hr;
    return WaitUntilPublishing();
}

// Takes the state from the main window's title, as the part after the first ": ". "Encoder:
// Failed: no route" gives "Failed: no route"; a title without that separator, or no window yet,
// gives an empty string.
std::wstring CBroadcastEngine::EncoderState() const {
    if (m_mainWindow == nullptr) return {};
    wchar_t title[512] = {};
    GetWindowTextW(m_mainWindow, title, 512);
    const std::wstring text = title;
    const size_t colon = text.find(L": ");
    return colon == std::wstring::npos ? std::wstring() : text.substr(colon + 2);
}

namespace {

// With position 0, rfind tries only the start of the text, so a long title is not searched
// through.
bool Begins(const std::wstring& text, const wchar_t* start) { return text.rfind(start, 0) == 0; }
constexpr wchar_t kFailed[] = L"Failed: ";

}  // namespace

// Polls the title until it says publishing, reports a failure, the time runs out or the encoder
// ends. The state is read before the deadline is tested, so even a zero timeout gets one look.
HRESULT CBroadcastEngine::WaitUntilPublishing() {
    const ULONGLONG deadline = GetTickCount64() + m_timings.publishTimeoutMs;
    for (;;) {
        const std::wstring state = EncoderState();
        if (Begins(state, L"Publishing")) return S_OK;
        // The words after the prefix become the error text, so the user reads the encoder's own
        // reason.
        if (Begins(state, kFailed))
            return ReportError(TRACE_POINT(), E_FAIL, L"%ls", state.substr(wcslen(kFailed)).c_str());
        if (GetTickCount64() >= deadline)
            return ReportError(TRACE_POINT(), HRESULT_FROM_WIN32(ERROR_TIMEOUT),
                               L"The live encoder did not begin to publish within %u s.",
                               static_cast<unsigned>(m_timings.publishTimeoutMs / 1000));
        const HRESULT waited = WaitForEncoder(m_timings.stateWaitMs);
        if (FAILED(waited)) return waited;
        if (waited == 0) return ReportError(TRACE_POINT(), E_FAIL, L"The live encoder ended before it published.");
    }
}

// Looks without waiting: S_FALSE means no encoder was started, S_OK that it runs and shows no
// failure. It changes nothing, so after an error Stop is still needed to release the handle and
// delete the profile.
HRESULT CBroadcastEngine::CheckEncoder() {
    if (m_process == nullptr) return S_FALSE;
    if (WaitForSingleObject(m_process, 0) == WAIT_OBJECT_0)
        return ReportError(TRACE_POINT(), E_FAIL, L"The live encoder ended.");
    const std::wstring state = EncoderState();
    if (Begins(state, kFailed))
        return ReportError(TRACE_POINT(), E_FAIL, L"%ls", state.substr(wcslen(kFailed)).c_str());
    return S_OK;
}

// Without an encoder this only deletes a leftover profile and succeeds, so it may be called
// repeatedly.
HRESULT CBroadcastEngine::Stop() {
    if (m_process == nullptr) {
        DeleteProfile();
        return S_OK;
    }
    if (m_busy) return TRACE_POINT().Check(HRESULT_FROM_WIN32(ERROR_BUSY));
    CComPtr<CBroadcastEngine> keepAlive(this);  // a nested message handler may drop the last reference
    const BusyScope busy(m_busy);
    return StopEncoder();
}

// Asks the encoder to finish, and terminates it if it has not ended within stopTimeoutMs. It
// leaves the busy flag alone, since Start calls it with the flag already set.
HRESULT CBroadcastEngine::StopEncoder() {
    if (m_process == nullptr) {
        DeleteProfile();
        return S_OK;
    }
    HRESULT result = S_OK;
    if (m_mainWindow != nullptr) {
        // A failed press is only traced: the quit message and, if need be, termination still
        // follow.
        TRACE_POINT().Check(PressStop(m_mainWindow));
        if (!PostMessageW(m_mainWindow, WM_QUIT, 0, 0)) TRACE_POINT().Check(HResultFromLastError());
    }
    // Nonzero covers a timeout and a failed wait alike; both lead to termination.
    if (WaitForEncoder(m_timings.stopTimeoutMs) != 0) {
        if (!TerminateProcess(m_process, kTerminatedExitCode))
            result = TRACE_POINT().Check(HResultFromLastError());
        else if (WaitForSingleObject(m_process, m_timings.stopTimeoutMs) != WAIT_OBJECT_0)
            result = TRACE_POINT().Check(HRESULT_FROM_WIN32(ERROR_TIMEOUT));
    }
    if (FAILED(result)) {
        LogError(TRACE_POINT(), result, L"The live encoder did not end.");
        DeleteProfile();
        return result;  // the handle stays: a later Stop tries again
    }
    DWORD code = STILL_ACTIVE;
    // The exit code has to be read before the handle is closed. If it cannot be read,
    // m_lastExitCode keeps its former value.
    if (GetExitCodeProcess(m_process, &code)) m_lastExitCode = code;
    CloseHandle(m_process);
    m_process = nullptr;
    m_mainWindow = nullptr;
    DeleteProfile();
    return S_OK;
}
