/*
 * Runs DovivTracker on row-flipped copies of camera frames, with the mode deciding which thread
 * calls it. In tracking mode ProcessFrame tracks directly; in lost mode it fills a one-frame slot
 * and signals Run, which tracks from there. Both threads touch the slot only under m_slotLock, and
 * m_slot.data is either null or points into m_slotBuffer.
 */
#include "jovixserv/engine/tracker/FaceTracker.h"

#include <cstring>

#include "jovixserv/common/TracePoint.h"
#include "outside/dovivtracker/DovivTracker.h"
#include "platform/com/Apartment.h"
#include "platform/kernel/Wait.h"

CFaceTracker::CFaceTracker() : CThreadBase(kStopTimeoutMs), m_frameReady(nullptr, FALSE, FALSE, nullptr) {}

// Stopping here ends the worker while the slot, lock and event that Run uses still exist; the base
// destructor would come too late.
CFaceTracker::~CFaceTracker() { TRACE_POINT().Check(Stop()); }

HRESULT CFaceTracker::Start() {
    // Starting in tracking mode sends the first frame through the caller's thread, and makes the
    // worker drop any frame left in the slot.
    SetMode(kModeTracking);
    if (!doviv_InitializeFaceTracker())
        return LogError(TRACE_POINT(), HResultFromLastError(), L"FaceTracker: the face tracker did not initialise");
    if (!doviv_StartFaceTracking())
        return LogError(TRACE_POINT(), HResultFromLastError(), L"FaceTracker: the face tracker did not start");
    if (!CThreadBase::Start())
        return LogError(TRACE_POINT(), HResultFromLastError(), L"FaceTracker: the worker did not start");
    return S_OK;
}

HRESULT CFaceTracker::Stop() {
    try {
        // The worker may be inside the library: it stops before the tracker goes.
        CThreadBase::Stop();
        {
            Wrappers::CSectionGuard guard(m_slotLock);
            m_slotBuffer.reset();
            m_slot.data = nullptr;
        }
        if (!doviv_StopFaceTracking()) return TRACE_POINT().Check(E_FAIL);
        doviv_DestroyFaceTracker();
    } catch (...) {
    }
    return S_OK;
}

CFaceTracker::Buffer CFaceTracker::FlippedCopy(const ImageDescriptor& frame) {
    // The stride includes row padding, so whole rows move: with height 480, row 0 lands at row
    // 479.
    const std::size_t rowBytes = static_cast<std::size_t>(frame.stride);
    Buffer copy(static_cast<std::uint8_t*>(std::malloc(rowBytes * static_cast<std::size_t>(frame.height))));
    if (!copy) return copy;
    for (std::int32_t row = 0; row < frame.height; ++row)
        std::memcpy(copy.get() + static_cast<std::size_t>(frame.height - 1 - row) * rowBytes,
                    frame.data + static_cast<std::size_t>(row) * rowBytes, rowBytes);
    return copy;
}

HRESULT CFaceTracker::ProcessFrame(const ImageDescriptor* frame, int* found) {
    if (frame == nullptr || found == nullptr || frame->data == nullptr) return TRACE_POINT().Check(E_POINTER);
    // A width of 320 needs a stride of at least 960. With a positive width this also rules out
    // negative strides, which the size_t casts would turn into huge sizes.
    if (frame->width <= 0 || frame->height <= 0 || frame->stride < frame->width * 3)
        return TRACE_POINT().Check(E_INVALIDARG);

    if (Mode() == kModeTracking) {
        Buffer copy = FlippedCopy(*frame);
        if (!copy) {
            // No copy, no tracking: the frame goes on without a face.
            *found = 0;
            LogError(TRACE_POINT(), E_OUTOFMEMORY, L"FaceTracker: no memory for a frame copy");
            return S_OK;
        }
        ImageDescriptor topDown = *frame;
        topDown.data = copy.get();
        *found = doviv_TrackFace(&topDown) ? 1 : 0;
        SetMode(*found != 0 ? kModeTracking : kModeLost);
        return S_OK;
    }

    {
        Wrappers::CSectionGuard guard(m_slotLock);
        // Only the byte count matters for reuse: strides of 1920 by 480 rows and 960 by 960 both
        // need 921600 bytes.
        const std::size_t bytes = static_cast<std::size_t>(frame->stride) * static_cast<std::size_t>(frame->height);
        // The waiting frame's buffer takes the new one when it has the same size.
        const bool reuse = m_slot.data != nullptr &&
                           static_cast<std::size_t>(m_slot.stride) * static_cast<std::size_t>(m_slot.height) == bytes;
        if (!reuse) m_slotBuffer.reset();
        m_slot = *frame;
        // Drops the caller's pointer, which must not outlive this call; if the allocation fails,
        // the slot then reads as empty.
        m_slot.data = nullptr;
        if (!reuse) m_slotBuffer.reset(static_cast<std::uint8_t*>(std::malloc(bytes)));
        if (!m_slotBuffer) return S_OK;
        std::memcpy(m_slotBuffer.get(), frame->data, bytes);
        m_slot.data = m_slotBuffer.get();
    }
    // Frames arriving before the worker wakes overwrite each other, so it sees just the latest.
    m_frameReady.Set();
    return S_OK;
}

HRESULT CFaceTracker::GetTransformation(FaceData* face) {
    if (face == nullptr) return TRACE_POINT().Check(E_POINTER);
    doviv_GetTransformation(face->transformation);
    doviv_GetFocalLength(&face->focalLength[0], &face->focalLength[1]);
    return S_OK;
}

DWORD CFaceTracker::Run() {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const HANDLE events[2] = {GetStopEvent(), m_frameReady.GetHandle()};
    for (;;) {
        const DWORD wait = WaitForMultipleObjects(2, events, FALSE, INFINITE);
        // With both events signalled the lower index wins, so a stop beats a waiting frame; a
        // failed wait also ends the loop.
        if (wait != WAIT_OBJECT_0 + 1) break;
        Buffer copy;
        ImageDescriptor topDown{};
        {
            Wrappers::CSectionGuard guard(m_slotLock);
            // A frame left over from before the face was found again (or from an earlier
            // start) is stale: tracking it would overwrite the face the streaming thread holds.
            if (Mode() == kModeTracking) {
                m_slotBuffer.reset();
                m_slot.data = nullptr;
            }
            if (m_slot.data == nullptr) continue;
            // Copying under the lock lets the slow tracking run outside it, without holding up
            // ProcessFrame. The slot keeps its buffer for reuse.
            copy = FlippedCopy(m_slot);
            topDown = m_slot;
        }
        if (!copy) continue;
        topDown.data = copy.get();
        // Finding the face hands tracking back to ProcessFrame from its next frame on.
        SetMode(doviv_TrackFace(&topDown) ? kModeTracking : kModeLost);
    }
    // Only a successful CoInitializeEx, S_FALSE included, may be balanced.
    if (SUCCEEDED(com)) CoUninitialize();
    return 0;
}
