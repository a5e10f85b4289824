#include "jovixcam/grab/WriterWatch.h"

DWORD CWriterWatch::Ended() {
    if (m_header.Writer() != 0 && !m_header.WriterAlive()) {
        const DWORD ended = m_header.Writer();
        m_header.Close();
        m_reported = ended;
        return ended;
    }
    CamFrameHeader header;
    if (!m_header.Read(header)) return 0;
    const DWORD named = header.processId;
    if (named == m_header.Writer()) return 0;
    if (m_header.WatchWriter(named) || named == 0) return 0;
    // The header names a writer that is no more (it was killed before we looked): told
    // once, and the header is let go for the next writer.
    m_header.Close();
    if (named == m_reported) return 0;
    m_reported = named;
    return named;
}
