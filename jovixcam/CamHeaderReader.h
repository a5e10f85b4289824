// CCamHeaderReader: a reader's view of the frame hand-over header, the shared-memory record
// that the main program's writer fills for every frame it publishes to the virtual camera.
// The header is mapped read-only and kept mapped until Close (or destruction); each Read
// takes one copy of it as a whole, since the writer may change it at any time. The reader
// can also watch the writer process that a header names, so that its callers learn when
// that writer has ended, and read the frame duration the writer said. Not thread-safe: a
// caller that reads from several threads guards the reader with a lock of its own.
#pragma once

#include <cstdint>
#include <memory>

#include "jovixserv/engine/records/CamFrameHeader.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/kernel/WinTypes.h"

class CCamHeaderReader {
public:
    CCamHeaderReader() = default;
    ~CCamHeaderReader();
    CCamHeaderReader(const CCamHeaderReader&) = delete;
    CCamHeaderReader& operator=(const CCamHeaderReader&) = delete;

    // The frame duration (100-ns units) that the writer said at its latest connection ("source
    // sample" of the camera's settings), as it stands; 0 when it said none.
    static std::int64_t SaidFrameDuration();
    // Whether `header` is one a writer published (its kind); anything else is ignored.
    static bool IsPublished(const CamFrameHeader& header) { return header.kind == CamFrameHeader::kKind; }

    // Maps the header when it is not mapped yet; false when there is none (no writer has
    // made it, or it is too small to hold a header).
    bool Open();
    bool IsOpen() const { return m_view != nullptr; }
    // Lets go of the header and of the writer watched.
    void Close();
    // One copy of the header, mapped first when needed; false when there is none.
    bool Read(CamFrameHeader& header);

    // Takes `processId` as the header's writer: whether it lives. This process counts as a
    // live writer (it lives as long as the reader); 0, or a process that is not there, is no
    // writer and leaves none watched.
    bool WatchWriter(DWORD processId);
    // The writer watched, 0 when none.
    DWORD Writer() const { return m_writer; }
    // Whether the writer watched still lives; false when none is watched.
    bool WriterAlive() const;

private:
    HANDLE m_mapping = nullptr;
    const void* m_view = nullptr;
    DWORD m_writer = 0;
    std::unique_ptr<platform::ProcessWatch> m_writerWatch;  // null for this process
};
