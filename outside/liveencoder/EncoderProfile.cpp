/*
 * Reads the encoder's settings from an XML profile and handles RTMP addresses as text.
 * LoadEncoderProfile fills the address, devices and bit rate, requiring only the address.
 * SplitRtmpAddress cuts such an address into the parts for connecting and publishing, and
 * HidePassword makes a copy for display.
 */
#include "outside/liveencoder/EncoderProfile.h"

#include <charconv>

#include "platform/com/ComPtr.h"
#include "platform/kernel/Text.h"
#include "platform/xml/MsXml.h"

namespace {

// A missing node and an empty one both give an empty text, which the caller treats as "not set".
std::wstring NodeText(IXMLDOMDocument2* document, const wchar_t* path) {
    CComPtr<IXMLDOMNode> node;
    std::wstring text;
    if (SUCCEEDED(document->selectSingleNode(path, &node)) && node) node->get_text(&text);
    return text;
}

}  // namespace

// Optional settings that are absent keep the value the caller put in the profile. On false, some
// fields may already have been overwritten.
bool LoadEncoderProfile(const std::string& path, EncoderProfile& profile, std::string& error) {
    CComPtr<IXMLDOMDocument2> document;
    if (FAILED(XmlCreateInstance(CLSID_DOMDocument, IID_IXMLDOMDocument2, reinterpret_cast<void**>(&document)))) {
        error = "no XML reader";
        return false;
    }
    bool loaded = false;
    if (FAILED(document->load(platform::Utf8ToWide(path).c_str(), &loaded)) || !loaded) {
        error = "the profile cannot be read";
        return false;
    }
    profile.address = platform::WideToUtf8(NodeText(document, L"flashmediaencoder_profile/output/rtmp/url"));
    if (profile.address.empty()) {
        error = "the profile has no RTMP address";
        return false;
    }
    const std::wstring device = NodeText(document, L"flashmediaencoder_profile/capture/video/device");
    if (!device.empty()) profile.device = device;
    const std::string audio = platform::WideToUtf8(NodeText(document, L"flashmediaencoder_profile/capture/audio/device"));
    // "none" clears the audio device, whereas an empty node leaves it as it was.
    if (!audio.empty()) profile.audioDevice = audio == "none" ? std::string() : audio;
    const std::string bitrate = platform::WideToUtf8(NodeText(document, L"flashmediaencoder_profile/encode/video/bitrate"));
    if (!bitrate.empty()) {
        int kbps = 0;
        const auto [end, failed] = std::from_chars(bitrate.data(), bitrate.data() + bitrate.size(), kbps);
        // The whole text must be consumed: "500" passes, "500k" stops at the "k" and is refused,
        // as is 49.
        if (failed != std::errc() || end != bitrate.data() + bitrate.size() || kbps < 50 || kbps > 20000) {
            error = "the bit rate \"" + bitrate + "\" is not a number of kbit/s from 50 to 20000";
            return false;
        }
        profile.bitrateKbps = kbps;
    }
    return true;
}

bool SplitRtmpAddress(const std::string& address, RtmpTarget& target) {
    constexpr std::string_view scheme = "rtmp://";
    if (address.compare(0, scheme.size(), scheme) != 0) return false;
    const size_t hostEnd = address.find('/', scheme.size());
    if (hostEnd == std::string::npos || hostEnd == scheme.size()) return false;
    const size_t appEnd = address.find('/', hostEnd + 1);
    if (appEnd == std::string::npos || appEnd == hostEnd + 1 || appEnd + 1 >= address.size()) return false;
    target.connectAddress = address.substr(0, appEnd);
    target.application = address.substr(hostEnd + 1, appEnd - hostEnd - 1);
    target.stream = address.substr(appEnd + 1);
    return true;
}

std::string HidePassword(const std::string& address) {
    std::string shown = address;
    // Searching on from at + 1 passes the label just handled, which stays in the text, so the loop
    // ends.
    for (size_t at = shown.find("password="); at != std::string::npos; at = shown.find("password=", at + 1)) {
        const size_t start = at + 9;
        // The value runs to the next "/", "?" or "&", or to the end: "password=abc&x=1" becomes
        // "password=***&x=1". The fixed three stars also hide its length.
        const size_t end = shown.find_first_of("/?&", start);
        shown.replace(start, (end == std::string::npos ? shown.size() : end) - start, "***");
    }
    return shown;
}
