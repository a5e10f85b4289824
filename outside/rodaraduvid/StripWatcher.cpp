#include "outside/rodaraduvid/StripWatcher.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "jovixserv/engine/records/CodeStripGeometry.h"
#include "jovixserv/engine/records/DidiLinkBlock.h"

namespace {

using Block = std::array<std::uint8_t, sizeof(DidiLinkBlock)>;

// The last blocks each side sent; a strip is read a few frames after it was stamped.
constexpr std::size_t kSentBlocksKept = 32;

struct SentBlocks {
    std::mutex lock;
    std::map<const IDecodeResult*, std::deque<Block>> bySide;  // guarded by `lock`
};

// Never destroyed: a side forgets its blocks when it goes, and a side that is a global
// object (the program's peer link) goes after the statics made during the run.
SentBlocks& Sent() {
    static SentBlocks* const sent = new SentBlocks;
    return *sent;
}

bool WasSent(const IDecodeResult* side, const std::uint8_t* block) {
    SentBlocks& sent = Sent();
    std::lock_guard guard(sent.lock);
    const auto it = sent.bySide.find(side);
    if (it == sent.bySide.end()) return false;
    return std::any_of(it->second.begin(), it->second.end(),
                       [&](const Block& b) { return std::memcmp(b.data(), block, b.size()) == 0; });
}

}  // namespace

void CStripWatcher::NoteSentBlock(const IDecodeResult* callback, const std::uint8_t* block) {
    if (block == nullptr) return;
    SentBlocks& sent = Sent();
    std::lock_guard guard(sent.lock);
    std::deque<Block>& blocks = sent.bySide[callback];
    if (!blocks.empty() && std::memcmp(blocks.back().data(), block, sizeof(Block)) == 0) return;
    Block copy;
    std::memcpy(copy.data(), block, copy.size());
    blocks.push_back(copy);
    if (blocks.size() > kSentBlocksKept) blocks.pop_front();
}

void CStripWatcher::ForgetSentBlocks(const IDecodeResult* callback) {
    SentBlocks& sent = Sent();
    std::lock_guard guard(sent.lock);
    sent.bySide.erase(callback);
}

CStripWatcher::CStripWatcher(std::unique_ptr<IPictureSource> source, IDecodeResult* callback)
    : m_source(std::move(source)), m_callback(callback) {}

CStripWatcher::~CStripWatcher() { Stop(); }

bool CStripWatcher::Start() {
    if (m_thread.joinable() || !m_source || m_callback == nullptr) return false;
    m_stop = false;
    m_ended = false;
    try {
        m_thread = std::thread(&CStripWatcher::Run, this);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CStripWatcher::Stop() {
    m_stop = true;
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

bool CStripWatcher::Read(const StripPicture& picture, std::uint8_t* block) {
    if (!m_decoder.Decode(picture, block)) return false;
    if (!WasSent(m_callback, block)) {
        m_peerLocation = m_decoder.LastLocation();
        return true;
    }
    // Our own strip: hide it and look for the peer's elsewhere in the picture.
    const std::optional<StripLocation>& own = m_decoder.LastLocation();
    if (!own) return false;
    std::vector<std::uint8_t>& copy = m_hidden;
    copy.assign(picture.pixels, picture.pixels + picture.stride * picture.height);
    const int bpp = picture.BytesPerPixel();
    const double pitch = own->pitch;
    const int left = std::max(0, static_cast<int>(std::floor(own->left - CodeStripGeometry::kFirstPixel * pitch)));
    const int right = std::min(picture.width, static_cast<int>(std::ceil(own->left + (CodeStripGeometry::kBitsPerRow + 4) * pitch)));
    const int top = std::max(0, static_cast<int>(std::floor(std::min(own->rows[0], own->rows[2]) - pitch)));
    const int bottom = std::min(picture.height - 1, static_cast<int>(std::ceil(std::max(own->rows[0], own->rows[2]) + pitch)));
    if (right > left)
        for (int row = top; row <= bottom; ++row)
            std::memset(copy.data() + row * picture.stride + left * bpp, 128, static_cast<std::size_t>(right - left) * bpp);
    StripPicture hidden = picture;
    hidden.pixels = copy.data();
    std::uint8_t other[sizeof(Block)];
    if (!m_otherDecoder.Decode(hidden, other) || WasSent(m_callback, other)) return false;
    std::memcpy(block, other, sizeof other);
    m_peerLocation = m_otherDecoder.LastLocation();
    return true;
}

void CStripWatcher::ReportPointers() {
    PicturePointer pointer;
    while (m_source->NextPointer(pointer)) {
        if (!m_peerLocation) continue;
        // Picture to frame, pixel centre to pixel: the strip's column 0 is frame pixel 4 and
        // its middle row frame row 3 of the bottom-up buffer; the measured scale holds in both
        // directions, down the picture in whichever direction it runs.
        const StripLocation& at = *m_peerLocation;
        if (at.pitch <= 0 || at.rowStep == 0) continue;
        const double x = std::floor((pointer.x + 0.5 - at.left) / at.pitch) + CodeStripGeometry::kFirstPixel;
        const double bufferRow = std::floor((pointer.y + 0.5 - at.middle) / at.rowStep + 0.5) + CodeStripGeometry::kFirstRow + 1;
        const double y = CodeStripGeometry::kFrameHeight - 1 - bufferRow;
        if (x < 0 || y < 0 || x >= CodeStripGeometry::kFrameWidth || y >= CodeStripGeometry::kFrameHeight) continue;
        const PicturePointer report{static_cast<int>(x), static_cast<int>(y), pointer.flags};
        // Two places of the picture can fall on one frame pixel: no report repeats the last.
        if (m_lastPointer && m_lastPointer->x == report.x && m_lastPointer->y == report.y &&
            m_lastPointer->flags == report.flags)
            continue;
        m_lastPointer = report;
        m_callback->OnRemoteMouse(report.x, report.y, report.flags);
    }
}

void CStripWatcher::Run() {
    int status = RODARADUVID_STATUS_SEARCHING;
    m_callback->OnDecoderStatus(status);
    int misses = 0;
    std::uint8_t block[sizeof(Block)];
    while (!m_stop) {
        StripPicture picture;
        const bool got = m_source->NextPicture(50, picture);
        if (!got && m_source->Gone()) break;
        // A grab that found no picture (a hidden window) counts as a picture without the strip.
        if (got ? picture.IsUsable() : m_source->NoPicture()) {
            if (got && Read(picture, block)) {
                misses = 0;
                if (status != RODARADUVID_STATUS_CAPTURING) {
                    status = RODARADUVID_STATUS_CAPTURING;
                    m_callback->OnDecoderStatus(status);
                }
                m_callback->OnDecodeResult(block);
            } else if (++misses >= kMissesBeforeSearching && status == RODARADUVID_STATUS_CAPTURING) {
                status = RODARADUVID_STATUS_SEARCHING;
                m_callback->OnDecoderStatus(status);
            }
        }
        ReportPointers();
    }
    m_callback->OnDecoderStatus(RODARADUVID_STATUS_STANDBY);
    m_ended = true;
}
