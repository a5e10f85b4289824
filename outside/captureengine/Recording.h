// CRecording: one recording from Start to Stop. The camera reader and the sound capture
// put what they get into a queue and return at once; a writer thread encodes it into
// the file. The camera is never held up by the disk: when the writer falls behind by
// more than about a second of video, new frames are dropped (the file shows the last
// frame a little longer) while the sound is kept whole.
//
// Time: the file's time starts at the first video frame (AVI) or at the first sound
// (MP3). A video frame's place comes from its own sample time; the sound's from its
// count of samples after its first block, whose time is set by when it arrived.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "outside/captureengine/AudioCapture.h"
#include "outside/captureengine/CameraReader.h"
#include "outside/captureengine/MediaFile.h"
#include "platform/kernel/HResult.h"

class CRecording {
public:
    struct Options {
        CMediaFile::Kind kind = CMediaFile::Kind::Avi;
        std::string camera;       // video input device by its friendly name (AVI only)
        std::string audioDevice;  // ALSA capture device; empty: silence
        std::string path;         // the output file
    };

    CRecording();
    ~CRecording();
    CRecording(const CRecording&) = delete;
    CRecording& operator=(const CRecording&) = delete;

    // Opens the devices and the file and starts recording. On failure nothing runs,
    // `error` says why and the HRESULT tells the kind.
    HRESULT Start(const Options& options, std::string& error);
    // Stops the devices and finishes the file; S_OK when the file is complete. Harmless
    // when not recording.
    HRESULT Stop(std::string& error);
    bool IsRecording() const { return m_recording; }
    // True with the reason (naming the file) when the recording cannot go on: the file
    // cannot be written, or the camera has given no picture for kCameraGoneSeconds.
    bool Failed(std::string& error);

    static constexpr int kFirstFrameSeconds = 5;
    static constexpr int kCameraGoneSeconds = 5;

    // Counts for the curious (benchmarks, tests): frames the writer had no room for.
    long long DroppedFrames() const;

private:
    struct Item {
        bool video = false;
        double time = 0;  // seconds since Start: a frame's time, or the first sample's
        std::vector<std::uint8_t> frame;
        std::vector<std::int16_t> samples;
    };
    void OnFrame(const std::uint8_t* frame, long length, double sampleTime);
    void OnSamples(const std::int16_t* samples, int frames);
    void Push(Item item);
    void Write();
    bool WriteItem(Item& item, std::string& error);
    double Now() const;

    static constexpr size_t kMaxQueuedFrames = 32;

    // Set by Start before the camera, the sound and the writer run; constant while they run.
    Options m_options;
    CMediaFile m_file;  // opened by Start; the writer thread alone uses it until Stop joins it
    CCameraReader m_camera;
    CAudioCapture m_audio;
    CCameraReader::Format m_format;  // filled by the camera's start; the streaming thread reads it once m_formatKnown is set
    long long m_frameDuration = 333333;  // 100-ns units, the camera's
    std::chrono::steady_clock::time_point m_start;
    double m_cameraStart = 0;  // seconds since Start when the camera ran
    double m_videoShift = 0;   // streaming thread: added to the frames' times
    bool m_recording = false;  // the owner's thread alone

    // Every field from here on, down to m_writeError, is guarded by m_lock.
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Item> m_queue;
    size_t m_queuedFrames = 0;
    long long m_dropped = 0;
    bool m_audioStarted = false;
    bool m_formatKnown = false;  // the camera's format is known: frames are taken
    bool m_haveFrame = false;    // the camera gave a picture
    std::chrono::steady_clock::time_point m_lastFrame;
    bool m_ending = false;
    std::string m_writeError;  // the writer's first failure
    std::thread m_writer;  // the owner's thread alone (started by Start, joined by Stop)

    // The writer thread's own state.
    bool m_haveOrigin = false;
    double m_origin = 0;
    std::vector<Item> m_preroll;  // sound that came before the first frame
};
