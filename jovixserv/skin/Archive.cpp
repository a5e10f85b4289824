/*
 * Moves raw bytes between a caller's buffer and a stream, refuses a call made in the wrong mode,
 * and turns stream failures into exceptions; running out of data is no failure and shows only as a
 * short count.
 */
#include "jovixserv/skin/Archive.h"

#include <istream>

UINT CArchive::Read(void* buffer, UINT count) {
    if (!IsLoading()) throw CArchiveException("archive is not loading");
    if (count == 0) return 0;
    m_stream.read(static_cast<char*>(buffer), count);
    const auto got = static_cast<UINT>(m_stream.gcount());
    if (m_stream.bad()) throw CArchiveException("read failed");
    if (m_stream.eof()) m_stream.clear(std::ios::eofbit);
    return got;
}

void CArchive::Write(const void* buffer, UINT count) {
    if (!IsStoring()) throw CArchiveException("archive is not storing");
    m_stream.write(static_cast<const char*>(buffer), count);
    if (!m_stream) throw CArchiveException("write failed");
}

std::optional<ULONGLONG> CArchive::BytesLeft() {
    const std::streampos here = m_stream.tellg();
    if (here < 0) return std::nullopt;
    m_stream.seekg(0, std::ios::end);
    const std::streampos end = m_stream.tellg();
    m_stream.seekg(here);
    if (end < here || !m_stream) {
        // A failed probe must not leave its error bits behind, or the next read would fail too.
        m_stream.clear();
        return std::nullopt;
    }
    return static_cast<ULONGLONG>(end - here);
}
