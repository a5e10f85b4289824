/*
 * Copies the shared frame header out of a read-only mapping and tracks whether its writer process
 * lives. Read maps on demand through Open, so callers need not open first; Close drops the mapping
 * and the watch together and may be called repeatedly.
 */
#include "jovixcam/CamHeaderReader.h"

#include <cstring>

#include "jovixcam/CamMessages.h"
#include "platform/kernel/FileMapping.h"
#include "platform/kernel/Handle.h"
#include "platform/kernel/Thread.h"
#include "platform/registry/Registry.h"

CCamHeaderReader::~CCamHeaderReader() { Close(); }

bool CCamHeaderReader::Open() {
    if (m_view != nullptr) return true;
    m_mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, kCamMappingName);
    if (m_mapping == nullptr) return false;
    // A mapping smaller than the header cannot be mapped at the header's size.
    m_view = MapViewOfFile(m_mapping, FILE_MAP_READ, 0, 0, sizeof(CamFrameHeader));
    // Without this, the next Open would overwrite the handle and leak it, since only the view
    // tells it that the header is mapped.
    if (m_view == nullptr) {
        CloseHandle(m_mapping);
        m_mapping = nullptr;
        return false;
    }
    return true;
}

void CCamHeaderReader::Close() {
    if (m_view != nullptr) UnmapViewOfFile(m_view);
    if (m_mapping != nullptr) CloseHandle(m_mapping);
    m_view = nullptr;
    m_mapping = nullptr;
    m_writer = 0;
    m_writerWatch.reset();
}

bool CCamHeaderReader::Read(CamFrameHeader& header) {
    if (!Open()) return false;
    std::memcpy(&header, m_view, sizeof header);
    return true;
}

bool CCamHeaderReader::WatchWriter(DWORD processId) {
    const bool self = processId == GetCurrentProcessId();
    // Replaces any earlier watch. This process gets none, so WriterAlive recognises it by its id
    // instead.
    m_writerWatch = processId != 0 && !self ? platform::ProcessWatch::Open(static_cast<pid_t>(processId)) : nullptr;
    m_writer = self || m_writerWatch ? processId : 0;
    return m_writer != 0;
}

bool CCamHeaderReader::WriterAlive() const {
    if (m_writer == 0) return false;
    return m_writer == GetCurrentProcessId() || (m_writerWatch && m_writerWatch->Alive());
}

std::int64_t CCamHeaderReader::SaidFrameDuration() {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, kCamSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    LONGLONG value = 0;
    DWORD size = sizeof value, type = 0;
    // The call sets size to the stored length: a 4-byte value reads successfully but fails the
    // comparison with 8, giving 0.
    const bool read = RegQueryValueEx(key, L"source sample", nullptr, &type, reinterpret_cast<BYTE*>(&value),
                                      &size) == ERROR_SUCCESS &&
                      size == sizeof value;
    RegCloseKey(key);
    return read ? value : 0;
}
