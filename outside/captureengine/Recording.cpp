/*
 * Runs one recording: the camera's and the sound's callbacks queue items, and a writer thread
 * places them on a common time line and passes them to m_file. Start brings up the camera, the
 * file, the writer and the sound in that order; Stop ends the sources, lets the writer empty the
 * queue, then finishes the file. Times are seconds since m_start. m_lock guards the queue and its
 * flags, while the origin and the held sound belong to the writer until it is joined. After a
 * write error the writer discards what follows, and Failed reports it when asked.
 */
#include "outside/captureengine/Recording.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "platform/dshow/DShowErrors.h"
#include "platform/kernel/HResult.h"

namespace {

// How much sound is held back for a first picture before the file starts without one.
constexpr double kMaxPrerollSeconds = 2.0;

}  // namespace

CRecording::CRecording() = default;

CRecording::~CRecording() {
    std::string ignored;
    Stop(ignored);
}

// Uses the steady clock, so setting the system time does not shift the recording.
double CRecording::Now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

// Counts pictures refused because the queue was full, not those that WriteItem or the file leaves
// out.
long long CRecording::DroppedFrames() const {
    std::lock_guard guard(m_lock);
    return m_dropped;
}

// Each failing step undoes the earlier ones itself, because Stop does nothing until m_recording is
// set at the end.
HRESULT CRecording::Start(const Options& options, std::string& error) {
    std::string ignored;
    Stop(ignored);
    m_options = options;
    m_start = std::chrono::steady_clock::now();
    {
        std::lock_guard guard(m_lock);
        m_queue.clear();
        m_queuedFrames = 0;
        m_dropped = 0;
        m_audioStarted = false;
        m_haveFrame = false;
        m_formatKnown = false;
        m_ending = false;
        m_writeError.clear();
    }
    // Sound alone has no picture to wait for, so its origin is known at once and WriteItem holds
    // nothing back.
    m_haveOrigin = options.kind == CMediaFile::Kind::Mp3;
    m_origin = 0;
    m_preroll.clear();

    CMediaFile::Video video;
    if (options.kind == CMediaFile::Kind::Avi) {
        m_cameraStart = Now();  // the camera's graph runs from about now
        m_videoShift = 0;
        const HRESULT opened = m_camera.Start(
            options.camera,
            [this](const std::uint8_t* frame, long length, double time) { OnFrame(frame, length, time); }, m_format,
            error);
        if (FAILED(opened)) return opened;
        {
            std::lock_guard guard(m_lock);
            m_formatKnown = true;  // frames are taken from now on
        }
        // No file without a picture: a camera that gives none within a few seconds fails
        // the start (nobody publishes to the virtual camera).
        {
            std::unique_lock lock(m_lock);
            m_changed.wait_for(lock, std::chrono::seconds(kFirstFrameSeconds), [this] { return m_haveFrame; });
            if (!m_haveFrame) {
                // OnFrame takes the same lock, so it is released before the camera is stopped; a
                // callback waiting for it can then end.
                lock.unlock();
                m_camera.Stop();
                error = "The video input device \"" + options.camera + "\" gives no picture (within " +
                        std::to_string(kFirstFrameSeconds) + " s): is the program that feeds it running?";
                return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
            }
        }
        // The rate the camera offers; 30 frames a second for one that says none.
        m_frameDuration = 333333;
        // Limits the rate to between 120 frames a second (83333 units of 100 ns) and one a second
        // (10000000).
        if (m_format.frameDuration > 0)
            m_frameDuration = std::clamp<long long>(m_format.frameDuration, 10000000 / 120, 10000000);
        video.width = m_format.width;
        video.height = m_format.height;
        video.frameDuration = m_frameDuration;
    }
    bool missingCodec = false;
    // Opened only now because an AVI header needs the size and rate that the camera has just told.
    if (!m_file.Open(options.path, options.kind, video, error, &missingCodec)) {
        m_camera.Stop();
        return HRESULT_FROM_WIN32(missingCodec ? ERROR_NOT_SUPPORTED : ERROR_CANTWRITE);
    }
    // Started before the sound, so that blocks are taken from the queue as soon as they come.
    m_writer = std::thread([this] { Write(); });
    // On failure the writer is ended and joined before the file is finished, since both use
    // m_file.
    if (!m_audio.Start(options.audioDevice, [this](const std::int16_t* s, int n) { OnSamples(s, n); }, error)) {
        m_camera.Stop();
        {
            std::lock_guard guard(m_lock);
            m_ending = true;
        }
        m_changed.notify_all();
        m_writer.join();
        std::string ignoredFinish;
        m_file.Finish(ignoredFinish);
        std::error_code removed;
        std::filesystem::remove(options.path, removed);  // nothing was recorded into it
        return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    }
    m_recording = true;
    return S_OK;
}

// Checks and counts under the lock, then copies the picture outside it, so that a large copy does
// not hold up the sound or the writer.
void CRecording::OnFrame(const std::uint8_t* frame, long length, double sampleTime) {
    long needed = 0;
    {
        std::lock_guard guard(m_lock);
        // Frames that come before the camera's start has told the format are not taken.
        if (!m_formatKnown) return;
        needed = static_cast<long>(m_format.stride) * m_format.height;
        if (needed <= 0 || length < needed) return;
        // Set even for pictures that are then dropped: Failed uses it to tell whether the camera
        // still delivers, not whether the writer keeps up.
        m_lastFrame = std::chrono::steady_clock::now();
        if (!m_haveFrame) {
            // The first picture only shows that the camera gives some.
            m_haveFrame = true;
            m_changed.notify_all();
            return;
        }
        if (m_ending) return;
        // When the writer falls behind, new pictures are dropped instead of letting the queue
        // grow; sound is not limited.
        if (m_queuedFrames >= kMaxQueuedFrames) {
            ++m_dropped;
            return;
        }
    }
    // A frame's own time places it; a camera whose times drift from the clock by more than
    // half a second (frames lost before they reached us) is taken back into step with the
    // sound, which follows the clock.
    const double arrived = Now();
    // With a camera start of 0.1 and a sample time of 5.0 the picture belongs at 5.1. If it
    // arrives at 5.8, the shift becomes 0.7 and it is placed at 5.8; the next one, at sample time
    // 5.04, lands at 5.84.
    double time = m_cameraStart + sampleTime + m_videoShift;
    if (std::abs(arrived - time) > 0.5) {
        m_videoShift = arrived - (m_cameraStart + sampleTime);
        time = arrived;
    }
    Item item;
    item.video = true;
    item.time = time;
    item.frame.assign(frame, frame + needed);
    Push(std::move(item));
}

// Only the first block gets a time. Later ones are placed by the number of samples before them, so
// uneven arrival leaves no gaps.
void CRecording::OnSamples(const std::int16_t* samples, int frames) {
    Item item;
    item.samples.assign(samples, samples + static_cast<size_t>(frames) * CAudioCapture::kChannels);
    {
        std::lock_guard guard(m_lock);
        if (!m_audioStarted) {
            // The block's first sample was taken about a block's length before it arrived.
            item.time = std::max(0.0, Now() - static_cast<double>(frames) / CAudioCapture::kRate);
            m_audioStarted = true;
        } else {
            // Not used as a time: WriteItem reads only that of the first held block, which is the
            // one stamped above.
            item.time = -1;  // follows on
        }
    }
    Push(std::move(item));
}

void CRecording::Push(Item item) {
    {
        std::lock_guard guard(m_lock);
        // Nothing is added once the end is set, so the writer is sure to reach an empty queue.
        if (m_ending) return;
        if (item.video) ++m_queuedFrames;
        m_queue.push_back(std::move(item));
    }
    m_changed.notify_one();
}

// The writer thread's loop. It encodes outside the lock, so a slow disk or encoder does not block
// the callbacks.
void CRecording::Write() {
    for (;;) {
        Item item;
        {
            std::unique_lock lock(m_lock);
            m_changed.wait(lock, [this] { return !m_queue.empty() || m_ending; });
            // Reached with an empty queue only when the recording is ending, so all that was
            // queued is handled first.
            if (m_queue.empty()) return;
            item = std::move(m_queue.front());
            m_queue.pop_front();
            if (item.video) --m_queuedFrames;
            if (!m_writeError.empty()) continue;  // the file failed: the rest is dropped
        }
        std::string error;
        if (!WriteItem(item, error)) {
            std::lock_guard guard(m_lock);
            m_writeError = error;
        }
    }
}

bool CRecording::WriteItem(Item& item, std::string& error) {
    // Until the origin is known, sound is held back. The first picture sets it, or the sound
    // itself after two seconds, which is 88200 frames at 44.1 kHz.
    if (!m_haveOrigin) {
        if (item.video) {
            m_haveOrigin = true;
            m_origin = item.time;
        } else {
            m_preroll.push_back(std::move(item));
            size_t held = 0;
            for (const Item& waiting : m_preroll) held += waiting.samples.size() / CAudioCapture::kChannels;
            if (static_cast<double>(held) / CAudioCapture::kRate < kMaxPrerollSeconds) return true;
            // No picture yet: the file starts with the sound.
            m_haveOrigin = true;
            m_origin = m_preroll.front().time;
        }
        // The sound that came first: cut to the origin, or led in by silence.
        std::vector<Item> preroll = std::move(m_preroll);
        m_preroll.clear();
        long long skip = 0;
        if (!preroll.empty()) {
            // Positive when the sound began after the origin, negative when before. Sound from 0.5
            // with a picture at 0.8 gives -0.3, so 13230 frames are skipped; sound from 0.9 would
            // get 4410 frames of silence in front.
            const double lead = preroll.front().time - m_origin;
            const long long leadFrames = std::llround(std::abs(lead) * CAudioCapture::kRate);
            if (lead > 0) {
                const std::vector<std::int16_t> silence(static_cast<size_t>(leadFrames) * CAudioCapture::kChannels);
                if (leadFrames > 0 && !m_file.WriteAudio(silence.data(), static_cast<int>(leadFrames), error))
                    return false;
            } else {
                skip = leadFrames;
            }
        }
        for (Item& waiting : preroll) {
            const long long frames = static_cast<long long>(waiting.samples.size()) / CAudioCapture::kChannels;
            // The skip can span several blocks: 13230 frames use up three blocks of 4410, and the
            // fourth is written whole.
            const long long dropped = std::min(skip, frames);
            skip -= dropped;
            if (frames > dropped &&
                !m_file.WriteAudio(waiting.samples.data() + dropped * CAudioCapture::kChannels,
                                   static_cast<int>(frames - dropped), error))
                return false;
        }
        // A sound item was already written as part of the held blocks; a picture still has to be
        // written below.
        if (!item.video) return true;
    }
    if (item.video) {
        // Rounds to the nearest frame: 0.5 s after the origin at 333333 units a frame gives index
        // 15. Two pictures can round to the same index, and WriteVideo then keeps the first.
        const long long index = std::llround((item.time - m_origin) * 1e7 / static_cast<double>(m_frameDuration));
        // A picture from before the origin has no place in the file.
        if (index < 0) return true;
        return m_file.WriteVideo(item.frame.data(), m_format.stride, m_format.bottomUp, index, error);
    }
    return m_file.WriteAudio(item.samples.data(),
                             static_cast<int>(item.samples.size() / CAudioCapture::kChannels), error);
}

// Only reports: the recording goes on until Stop is called. A write error is named before a silent
// camera.
bool CRecording::Failed(std::string& error) {
    if (!m_recording) return false;
    std::lock_guard guard(m_lock);
    if (!m_writeError.empty()) {
        error = "The recording to \"" + m_options.path + "\" stopped: " + m_writeError +
                " What was recorded until then is kept.";
        return true;
    }
    if (m_options.kind == CMediaFile::Kind::Avi && m_haveFrame &&
        std::chrono::steady_clock::now() - m_lastFrame > std::chrono::seconds(kCameraGoneSeconds)) {
        error = "The recording to \"" + m_options.path + "\" stopped: the video input device \"" +
                m_options.camera + "\" has given no picture for " + std::to_string(kCameraGoneSeconds) +
                " s. What was recorded until then is kept.";
        return true;
    }
    return false;
}

HRESULT CRecording::Stop(std::string& error) {
    if (!m_recording) return S_OK;
    // Cleared first, so a second Stop, such as the destructor's, returns at once.
    m_recording = false;
    // The sources stop before m_ending is set, because Push refuses items from then on and their
    // last ones would be lost.
    m_camera.Stop();
    m_audio.Stop();
    {
        std::lock_guard guard(m_lock);
        m_ending = true;
    }
    m_changed.notify_all();
    // After the join this thread alone uses m_file, the origin and the held sound, so they need no
    // lock below.
    if (m_writer.joinable()) m_writer.join();
    std::string writeError;
    {
        std::lock_guard guard(m_lock);
        writeError = m_writeError;
    }
    // Sound that never met a picture still goes in.
    if (writeError.empty() && !m_haveOrigin && !m_preroll.empty()) {
        std::vector<Item> preroll = std::move(m_preroll);
        m_preroll.clear();
        for (Item& waiting : preroll)
            if (!m_file.WriteAudio(waiting.samples.data(),
                                   static_cast<int>(waiting.samples.size() / CAudioCapture::kChannels), writeError))
                break;
    }
    std::string finishError;
    // Runs even after a write error, so that what did reach the file gets its trailer if possible.
    const bool finished = m_file.Finish(finishError);
    if (!writeError.empty() || !finished) {
        // The write error is preferred, since it came first and a failure to finish is often its
        // result.
        error = "The file \"" + m_options.path + "\" is not complete: " + (writeError.empty() ? finishError : writeError);
        return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
    }
    return S_OK;
}
