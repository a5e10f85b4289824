#include "jovixcam/grab/WriterWatch.h"

#include <unistd.h>

#include <cstring>

#include "jovixcam/CamMessages.h"
#include "jovixserv/engine/records/CamFrameHeader.h"
#include "platform/kernel/FileMapping.h"
#include "platform/kernel/Handle.h"

CWriterWatch::~CWriterWatch() { Unmap(); }

bool CWriterWatch::Map() {
    if (m_view != nullptr) return true;
    m_mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, kCamMappingName);
    if (m_mapping == nullptr) return false;
    m_view = MapViewOfFile(m_mapping, FILE_MAP_READ, 0, 0, sizeof(CamFrameHeader));
    if (m_view == nullptr) {
        CloseHandle(m_mapping);
        m_mapping = nullptr;
        return false;
    }
    return true;
}

void CWriterWatch::Unmap() {
    if (m_view != nullptr) UnmapViewOfFile(m_view);
    if (m_mapping != nullptr) CloseHandle(m_mapping);
    m_view = nullptr;
    m_mapping = nullptr;
    m_writer = 0;
    m_watch.reset();
}

DWORD CWriterWatch::Ended() {
    if (m_watch && !m_watch->Alive()) {
        const DWORD ended = m_writer;
        Unmap();
        m_reported = ended;
        return ended;
    }
    if (!Map()) return 0;
    CamFrameHeader header;
    std::memcpy(&header, m_view, sizeof header);
    const DWORD named = header.processId;
    if (named == m_writer) return 0;
    m_watch.reset();
    m_writer = 0;
    if (named == 0 || named == static_cast<DWORD>(getpid())) return 0;
    m_watch = platform::ProcessWatch::Open(static_cast<pid_t>(named));
    if (m_watch) {
        m_writer = named;
        return 0;
    }
    // The header names a writer that is no more (it was killed before we looked): told
    // once, and the header is let go for the next writer.
    Unmap();
    if (named == m_reported) return 0;
    m_reported = named;
    return named;
}
