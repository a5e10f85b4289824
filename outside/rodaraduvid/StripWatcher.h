// Watches one picture source on its own thread: reads the peer's strip out of each new
// picture and reports through IDecodeResult. When the source's pictures are gone for good
// (the window went away) the thread reports standby and ends. The strip that this side itself sends (the
// chat program's self-view) is passed over: blocks noted with NoteSentBlock for the same
// callback are hidden and the picture is searched again.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "outside/rodaraduvid/IDecodeResult.h"
#include "outside/rodaraduvid/IPictureSource.h"
#include "outside/rodaraduvid/RodaraduvidApi.h"
#include "outside/rodaraduvid/StripDecoder.h"

class RODARADUVID_API CStripWatcher {
public:
    // Pictures without the strip in a row before capturing turns back to searching.
    static constexpr int kMissesBeforeSearching = 15;

    CStripWatcher(std::unique_ptr<IPictureSource> source, IDecodeResult* callback);
    ~CStripWatcher();
    CStripWatcher(const CStripWatcher&) = delete;
    CStripWatcher& operator=(const CStripWatcher&) = delete;

    // Starts the thread, which reports searching first; false when it cannot start.
    bool Start();
    // Ends the thread, which reports standby last. Not from the callback's own calls.
    void Stop();
    IDecodeResult* Callback() const { return m_callback; }
    // The thread has ended by itself: the source's pictures are gone (standby was reported).
    bool Ended() const { return m_ended; }

    // Notes a block that the side of `callback` is stamping into its own frames.
    static void NoteSentBlock(const IDecodeResult* callback, const std::uint8_t* block);
    // Forgets the blocks noted for `callback`.
    static void ForgetSentBlocks(const IDecodeResult* callback);

private:
    void Run();
    bool Read(const StripPicture& picture, std::uint8_t* block);
    void ReportPointers();

    // Set by the constructor, constant after.
    std::unique_ptr<IPictureSource> m_source;
    IDecodeResult* m_callback;
    std::thread m_thread;  // the owner's thread alone (Start and Stop)
    std::atomic<bool> m_stop{false};   // atomic
    std::atomic<bool> m_ended{false};  // atomic
    // The watching thread alone, from here on.
    CStripDecoder m_decoder;       // where the peer's strip was last found
    CStripDecoder m_otherDecoder;  // the second search, with our own strip hidden
    std::optional<StripLocation> m_peerLocation;
    std::optional<PicturePointer> m_lastPointer;  // the last pointer reported (frame coordinates)
    std::vector<std::uint8_t> m_hidden;  // the picture with our own strip hidden, kept between pictures
};
