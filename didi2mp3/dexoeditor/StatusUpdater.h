// Where the waveform view reports its selection and playback position (the frame's status
// bar). Every value is in seconds.
#pragma once

class IStatusUpdater {
public:
    virtual void SetSelectionStart(double seconds) = 0;
    virtual void SetSelectionEnd(double seconds) = 0;
    virtual void SetSelectionLength(double seconds) = 0;
    virtual void ClearSelection() = 0;
    virtual void SetPlaybackPosition(double seconds) = 0;
    virtual void ClearPlaybackPosition() = 0;

protected:
    ~IStatusUpdater() = default;
};
