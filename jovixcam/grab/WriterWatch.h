// CWriterWatch: watches the process that publishes the virtual camera's frames (the writer
// named in the frame hand-over header), so that a reader learns at once that its writer
// has ended, killed or crashed, instead of waiting out its whole time-out. While a live
// writer is watched the header stays mapped; once it has ended the header is let go, so
// that a new writer can make it anew.
#pragma once

#include "jovixcam/CamHeaderReader.h"
#include "platform/kernel/WinTypes.h"

class CWriterWatch {
public:
    CWriterWatch() = default;
    CWriterWatch(const CWriterWatch&) = delete;
    CWriterWatch& operator=(const CWriterWatch&) = delete;

    // Looks at the header: the process id of a writer that has ended since the last look
    // (each such writer once), or 0.
    DWORD Ended();

private:
    CCamHeaderReader m_header;  // its writer: the live writer watched
    DWORD m_reported = 0;       // the ended writer told last
};
