/*
 * Reads a capture pin's capabilities once, on construction, and keeps the RGB24 ones as size
 * ranges from which the later questions are answered. The same fit test decides whether a size is
 * offered and which range supplies the media type to set, so the two answers agree. The pin
 * interface is held as a plain pointer without a reference, so it must outlive the object. A null
 * or failing interface leaves the list empty: no size fits, and setting one returns before the
 * pointer is used.
 */
#include "jovixserv/pipeline/CameraSizes.h"

#include <algorithm>
#include <cstring>

namespace {

// A size on the axis: the minimum plus whole steps, or the maximum itself.
bool OnAxis(int value, LONG minimum, LONG maximum, int granularity) {
    if (value < minimum || value > maximum) return false;
    // A granularity of 0 would make the remainder below divide by zero, so it counts as 1.
    const int step = granularity < 1 ? 1 : granularity;
    // From 160 to 640 in steps of 8, 168 fits (8 % 8 is 0) and 170 does not (10 % 8 is 2).
    return (value - minimum) % step == 0 || value == maximum;
}

std::string SizeText(LONG width, LONG height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

}  // namespace

bool CCameraSizes::Range::Fits(int width, int height) const {
    return OnAxis(width, caps.MinOutputSize.cx, caps.MaxOutputSize.cx, caps.OutputGranularityX) &&
           OnAxis(height, caps.MinOutputSize.cy, caps.MaxOutputSize.cy, caps.OutputGranularityY);
}

CCameraSizes::CCameraSizes(IAMStreamConfig* config) : m_config(config) {
    int count = 0, size = 0;
    if (config == nullptr || FAILED(config->GetNumberOfCapabilities(&count, &size)) || count <= 0) return;
    // At least one whole structure, whatever size the pin reports, because the memcpy below reads
    // that many bytes.
    std::vector<BYTE> capsBuffer(
        std::max<size_t>(static_cast<size_t>(size), sizeof(VIDEO_STREAM_CONFIG_CAPS)));
    for (int i = 0; i < count; ++i) {
        AM_MEDIA_TYPE* offered = nullptr;
        if (config->GetStreamCaps(i, &offered, capsBuffer.data()) != S_OK || offered == nullptr) continue;
        Range range{CMediaType(*offered), {}};
        // The range has its own copy by now; freeing here, ahead of the skip below, keeps rejected
        // types from leaking.
        DeleteMediaType(offered);
        if (!IsEqualGUID(range.type.subtype, MEDIASUBTYPE_RGB24) || VideoInfoOf(&range.type) == nullptr)
            continue;
        std::memcpy(&range.caps, capsBuffer.data(), sizeof range.caps);
        m_ranges.push_back(std::move(range));
    }
}

bool CCameraSizes::Offers(int width, int height) const {
    return std::any_of(m_ranges.begin(), m_ranges.end(),
                       [&](const Range& r) { return r.Fits(width, height); });
}

std::string CCameraSizes::Describe() const {
    std::vector<std::string> parts;
    for (const Range& range : m_ranges) {
        const VIDEO_STREAM_CONFIG_CAPS& c = range.caps;
        std::string part = SizeText(c.MinOutputSize.cx, c.MinOutputSize.cy);
        if (c.MinOutputSize.cx != c.MaxOutputSize.cx || c.MinOutputSize.cy != c.MaxOutputSize.cy) {
            part += " to " + SizeText(c.MaxOutputSize.cx, c.MaxOutputSize.cy);
            const int gx = std::max(1, c.OutputGranularityX), gy = std::max(1, c.OutputGranularityY);
            if (gx == gy && gx > 1)
                part += " in steps of " + std::to_string(gx);
            else if (gx != gy)
                part += " in steps of " + SizeText(gx, gy);
        }
        // Capabilities whose sizes read the same are told once, in the order first met.
        if (std::find(parts.begin(), parts.end(), part) == parts.end()) parts.push_back(part);
    }
    if (parts.empty()) return "none";
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
    return text;
}

HRESULT CCameraSizes::SetExact(int width, int height, REFERENCE_TIME frameTime) const {
    auto range =
        std::find_if(m_ranges.begin(), m_ranges.end(), [&](const Range& r) { return r.Fits(width, height); });
    if (range == m_ranges.end()) return VFW_E_INVALIDMEDIATYPE;
    // A copy, so the stored range keeps its own size and frame time for the next call.
    CMediaType type = range->type;
    auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type.pbFormat);
    info->bmiHeader.biWidth = width;
    info->bmiHeader.biHeight = height;
    // RGB24 rows are padded to a multiple of 4 bytes: 322 pixels take 966 bytes, rounded up to
    // 968, so 240 rows make 232320.
    info->bmiHeader.biSizeImage = static_cast<DWORD>(((width * 3 + 3) & ~3) * height);
    info->AvgTimePerFrame = frameTime;
    return m_config->SetFormat(&type);
}
