/*
 * Keeps one record per camera window, filled by OnOpened and handed back by OnClosed. The window's
 * class decides where the program's identity comes from: the window itself for a PipeWire
 * consumer, the owning process for a reader.
 */
#include "jovixcam/CamClients.h"

#include "jovixcam/CamMessages.h"
#include "platform/kernel/Process.h"

bool CCamClients::OnOpened(HWND cameraWindow) {
    wchar_t className[64] = {};
    if (cameraWindow == nullptr || GetClassNameW(cameraWindow, className, 64) == 0) return false;
    Client client;
    client.window = cameraWindow;
    if (std::wstring(className) == kCamConsumerClass) {
        // A PipeWire consumer: what PipeWire knows of it, as the bridge put it on the window.
        wchar_t application[260] = {};
        if (GetWindowTextW(cameraWindow, application, 260) <= 0) return false;
        client.moduleName = application;
        const LONG_PTR processId = GetWindowLongPtrW(cameraWindow, kCamConsumerPidOffset);
        // An id outside 1 to 0x7FFFFFFF becomes 0, so -1 is stored as 0; the consumer is still
        // kept.
        client.processId = processId > 0 && processId <= 0x7FFFFFFF ? static_cast<DWORD>(processId) : 0;
        m_clients[cameraWindow] = std::move(client);
        return true;
    }
    if (std::wstring(className) != kCamReaderClass) return false;
    if (GetWindowThreadProcessId(cameraWindow, &client.processId) == 0 || client.processId == 0) return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, client.processId);
    // A process that cannot be opened leaves the name empty, and the client is kept all the same.
    if (process != nullptr) {
        wchar_t name[260] = {};
        if (GetModuleBaseNameW(process, nullptr, name, 260) > 0) client.moduleName = name;
        CloseHandle(process);
    }
    // The bridge reads the camera for its PipeWire consumers, which it announces itself.
    if (client.moduleName == kCamBridgeProgram) return false;
    m_clients[cameraWindow] = std::move(client);
    return true;
}

std::optional<CCamClients::Client> CCamClients::OnClosed(HWND cameraWindow) {
    const auto it = m_clients.find(cameraWindow);
    if (it == m_clients.end()) return std::nullopt;
    // Moved out before the erase, which destroys the map's element and would leave the iterator
    // dangling.
    Client client = std::move(it->second);
    m_clients.erase(it);
    return client;
}

std::optional<CCamClients::Client> CCamClients::Find(HWND cameraWindow) const {
    const auto it = m_clients.find(cameraWindow);
    if (it == m_clients.end()) return std::nullopt;
    return it->second;
}
