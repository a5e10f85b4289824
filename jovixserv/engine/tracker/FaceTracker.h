// CFaceTracker: the face tracker of the transform filter, over DovivTracker. While the
// face is held it tracks each frame on the caller's (streaming) thread; once the face is
// lost it hands the latest frame to its worker, which looks for the face again while
// frames keep flowing.
#pragma once

#include <cstdlib>
#include <memory>

#include "jovixserv/common/EventHandle.h"
#include "jovixserv/common/IUnknownImpl.h"
#include "jovixserv/common/Section.h"
#include "jovixserv/common/ThreadBase.h"
#include "jovixserv/engine/records/FaceData.h"
#include "jovixserv/engine/records/ImageDescriptor.h"

class CFaceTracker : public IUnknownImpl, public Wrappers::CThreadBase {
public:
    static constexpr DWORD kStopTimeoutMs = 30000;
    static constexpr int kModeLost = 0;
    static constexpr int kModeTracking = 1;

    CFaceTracker();
    ~CFaceTracker() override;

    // Loads and starts the library's tracker and starts the worker.
    HRESULT Start();
    // Stops the worker first, then the library's tracker; E_FAIL when the library refuses
    // to stop (its tracker then stays).
    HRESULT Stop();
    // Tracks one bottom-up RGB24 frame; *found is 1 when the face is in it. While the
    // face is lost *found is left as the caller set it.
    HRESULT ProcessFrame(const ImageDescriptor* frame, int* found);
    // The library's transformation and focal lengths (bytes 0-135 of *face).
    HRESULT GetTransformation(FaceData* face);

    int Mode() const { return __atomic_load_n(&m_mode, __ATOMIC_RELAXED); }

protected:
    DWORD Run() override;

private:
    struct FreeBuffer {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };
    using Buffer = std::unique_ptr<std::uint8_t, FreeBuffer>;

    // A copy of `frame` with its rows in the other order; NULL when it cannot be made.
    static Buffer FlippedCopy(const ImageDescriptor& frame);
    void SetMode(int mode) { __atomic_store_n(&m_mode, mode, __ATOMIC_RELAXED); }

    int m_mode = kModeTracking;
    ImageDescriptor m_slot{};  // the latest frame for the worker; its buffer is m_slotBuffer
    Buffer m_slotBuffer;
    Wrappers::CEventHandle m_frameReady;
    Wrappers::CSection m_slotLock;
};
