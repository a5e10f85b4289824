// A byte archive over a stream, storing or loading, for classes that serialize
// themselves. A failure of the stream itself (not the end of the data) is reported as
// CArchiveException.
#pragma once

#include <iosfwd>
#include <optional>
#include <stdexcept>

#include "platform/kernel/WinTypes.h"

class CArchiveException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CArchive {
public:
    enum Mode { store = 0, load = 1 };

    CArchive(std::iostream& stream, Mode mode) : m_stream(stream), m_mode(mode) {}

    bool IsStoring() const { return m_mode == store; }
    bool IsLoading() const { return m_mode == load; }

    // Reads up to `count` bytes and returns how many were read (fewer at the end of the data).
    UINT Read(void* buffer, UINT count);
    void Write(const void* buffer, UINT count);
    // Bytes between the read position and the end of the data, when the stream can tell.
    std::optional<ULONGLONG> BytesLeft();

private:
    std::iostream& m_stream;
    Mode m_mode;
};
