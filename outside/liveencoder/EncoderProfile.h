// The live encoder's profile: an XML file whose element
// "flashmediaencoder_profile/output/rtmp/url" holds the address to publish to. Our own
// optional elements: "flashmediaencoder_profile/capture/video/device" names the video input
// device (default "Dezodu", the virtual camera), ".../capture/audio/device" the ALSA capture
// device (default "default"; "none" for silence) and ".../encode/video/bitrate" the video
// bit rate in kbit/s (default 500).
#pragma once

#include <string>

struct EncoderProfile {
    std::string address;
    std::wstring device = L"Dezodu";
    std::string audioDevice = "default";
    int bitrateKbps = 500;
};

// False with a short reason when the file cannot be read or has no address.
bool LoadEncoderProfile(const std::string& path, EncoderProfile& profile, std::string& error);

// An RTMP address split for publishing: the connect address ("rtmp://host[:port]/app"),
// the application (the first path segment) and the stream (the rest of the path, as it is).
struct RtmpTarget {
    std::string connectAddress;
    std::string application;
    std::string stream;
};
// False when the address is not rtmp://host/app/stream.
bool SplitRtmpAddress(const std::string& address, RtmpTarget& target);
// The address with the values of "password=" path segments replaced by "***", for display.
std::string HidePassword(const std::string& address);
