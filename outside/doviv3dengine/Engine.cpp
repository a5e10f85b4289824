/*
 * Keeps the accessories that are on and draws them onto frames. Add and Animate load a folder and
 * put it into m_active by name, Remove takes it out, and Render copies the picture, takes a
 * snapshot of m_active and draws from that. The lock m_lock guards m_active, m_folders and
 * m_peerAccessories; loading and drawing happen outside it, so neither holds up the other threads.
 * Accessory calls leave their reason for failing in a string of the calling thread.
 */
#include "outside/doviv3dengine/Engine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "outside/dovivtracker/DovivTransformation.h"

namespace doviv3d {

namespace {

constexpr int kErrorArgument = -1;
constexpr int kErrorAccessory = -2;
constexpr int kErrorNotFound = -3;

// The size tests come before the stride test, so width * 3 is at most 24576 and cannot overflow. A
// negative stride is refused too.
bool IsUsable(const ImageDescriptor* image, bool needData) {
    return image != nullptr && (!needData || image->data != nullptr) && image->width > 0 && image->height > 0 &&
           image->width <= 8192 && image->height <= 8192 && image->stride >= image->width * 3;
}

// Draws `picture` with its centre at (cx, cy) top-down, `width` pixels wide, into the
// bottom-up RGB24 frame, blending by its alpha.
void DrawLayer(const ImageDescriptor& frame, const LayerImage& picture, float cx, float cy, float width, float roll) {
    if (width < 1 || picture.width <= 0) return;
    const float scale = width / static_cast<float>(picture.width);
    const float height = picture.height * scale;
    const float c = std::cos(roll), s = std::sin(roll);
    // Half the diagonal: the turned picture stays within this distance of its centre at any roll.
    // One of 30 x 40 pixels reaches 25. The box is then clipped to the frame, so the loops need no
    // bounds test.
    const float reach = std::hypot(width, height) / 2;
    const int x0 = std::max(0, static_cast<int>(std::floor(cx - reach)));
    const int x1 = std::min(frame.width - 1, static_cast<int>(std::ceil(cx + reach)));
    const int y0 = std::max(0, static_cast<int>(std::floor(cy - reach)));
    const int y1 = std::min(frame.height - 1, static_cast<int>(std::ceil(cy + reach)));
    for (int y = y0; y <= y1; ++y) {
        // y counts from the top while the frame stores its bottom row first.
        std::uint8_t* row = frame.data + static_cast<std::size_t>(frame.height - 1 - y) * frame.stride;
        for (int x = x0; x <= x1; ++x) {
            // Undo the turn, then the scale: the layer pixel under this frame pixel.
            const float px = x + 0.5f - cx, py = y + 0.5f - cy;
            // Works from the frame back to the layer, so enlarging leaves no holes. Unturned, a
            // 100 pixel picture drawn 200 wide has scale 2, and a point 50 to the right of the
            // centre reads column 50 / 2 + 50 = 75.
            const float u = (c * px + s * py) / scale + picture.width / 2.0f;
            const float v = (-s * px + c * py) / scale + picture.height / 2.0f;
            // The box is larger than the turned picture; its corners fall outside and stay as they
            // are.
            if (u < 0 || v < 0 || u >= picture.width || v >= picture.height) continue;
            const std::uint8_t* src =
                picture.rgba.data() + (static_cast<std::size_t>(v) * picture.width + static_cast<std::size_t>(u)) * 4;
            const unsigned alpha = src[3];
            if (alpha == 0) continue;
            // Adding 127 rounds the division by 255 to the nearest value. Alpha 255 gives the
            // layer's own value exactly; 255 at alpha 128 over 0 gives 32767 / 255, so 128.
            std::uint8_t* dst = row + x * 3;
            // The frame is blue, green, red; the layer red, green, blue.
            for (int k = 0; k < 3; ++k)
                dst[k] = static_cast<std::uint8_t>((src[2 - k] * alpha + dst[k] * (255 - alpha) + 127) / 255);
        }
    }
}

// A small cross where a press was reported, when it lies in the frame.
void DrawPress(const ImageDescriptor& frame, int x, int y) {
    if (x < 0 || y < 0 || x >= frame.width || y >= frame.height) return;
    for (int d = -4; d <= 4; ++d) {
        for (const auto& [px, py] : {std::pair{x + d, y}, std::pair{x, y + d}}) {
            // The centre lies in the frame, but near an edge the arms may not, so each pixel is
            // tested.
            if (px < 0 || py < 0 || px >= frame.width || py >= frame.height) continue;
            std::memset(frame.data + static_cast<std::size_t>(frame.height - 1 - py) * frame.stride + px * 3, 255, 3);
        }
    }
}

}  // namespace

int CEngine::Init(const ImageDescriptor* image, const FaceData* face) {
    if (!IsUsable(image, false) || face == nullptr) return kErrorArgument;
    return 0;
}

// Accessories stay on across a stop; only their animations end. One that was there just to play
// once is dropped by the next Render.
int CEngine::Close() {
    std::lock_guard guard(m_lock);
    for (auto& [name, active] : m_active) active.animating = false;
    return 0;
}

namespace {

// Why the calling thread's last accessory call failed; empty after a success.
thread_local std::string t_lastError;

// Returns `code` so that a caller can record the reason and leave in one statement.
int Fail(int code, std::string why) {
    t_lastError = std::move(why);
    return code;
}

}  // namespace

const std::string& CEngine::LastError() { return t_lastError; }

int CEngine::Add(const char* path, const void* params) {
    // Cleared first, so that a call that succeeds leaves an empty text.
    t_lastError.clear();
    if (path == nullptr) return Fail(kErrorArgument, "no accessory path");
    if (params == nullptr) return Fail(kErrorArgument, "no accessory parameters");
    const std::filesystem::path folder(path);
    // The last part of the path is the accessory's name; a path ending in '/' has none.
    const std::string name = folder.filename().string();
    if (name.empty()) return Fail(kErrorArgument, "the path ends without the accessory's name");
    AccessoryError error;
    std::optional<CAccessory> accessory = CAccessory::Load(folder, error);
    if (!accessory) return Fail(kErrorAccessory, error.Text());
    // Shared and const because Render goes on drawing from its own pointer after it has released
    // the lock: an accessory replaced or removed meanwhile lives until that frame is done.
    auto shared = std::make_shared<const CAccessory>(std::move(*accessory));
    std::lock_guard guard(m_lock);
    // Replaces an entry of the same name, also one that Animate put there to play once.
    m_active[name] = Active{std::move(shared)};
    const std::filesystem::path itemFolder = folder.parent_path();
    // Remembers the folder that holds the accessory, once, as a place where Find looks for
    // animations.
    if (std::find(m_folders.begin(), m_folders.end(), itemFolder) == m_folders.end()) m_folders.push_back(itemFolder);
    return 0;
}

// Tries the remembered folders in the order they were added, then the user's data folder. The
// first one that has a folder `name` decides, even if loading it fails. When nothing is found
// `error` is left untouched, which is how Animate tells a missing accessory from a faulty one.
std::optional<CAccessory> CEngine::Find(const std::string& name, AccessoryError& error) const {
    std::vector<std::filesystem::path> folders;
    {
        // Held only for the copy, so that Render does not wait for the disk.
        std::lock_guard guard(m_lock);
        folders = m_folders;
    }
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // A relative XDG_DATA_HOME is ignored, as if it were not set, and HOME is used instead.
    if (dataHome != nullptr && dataHome[0] == '/')
        folders.push_back(std::filesystem::path(dataHome) / "dezodu" / "Didi");
    else if (home != nullptr && home[0] == '/')
        folders.push_back(std::filesystem::path(home) / ".local" / "share" / "dezodu" / "Didi");
    for (const auto& folder : folders) {
        std::error_code failed;
        if (std::filesystem::is_directory(folder / name, failed)) return CAccessory::Load(folder / name, error);
    }
    return std::nullopt;
}

int CEngine::Animate(const char* name) {
    t_lastError.clear();
    if (name == nullptr) return Fail(kErrorArgument, "no accessory name");
    {
        std::lock_guard guard(m_lock);
        const auto it = m_active.find(name);
        if (it != m_active.end()) {
            it->second.animating = true;
            // Animating one that is already playing starts it again from its first animation
            // frame.
            it->second.animationStart = Clock::now();
            return 0;
        }
    }
    // An animation that is not on plays once by itself.
    const std::string text = name;
    // The name is joined to folder paths in Find; these forms would lead to the folder itself or
    // out of it.
    if (text.empty() || text == "." || text == ".." || text.find('/') != std::string::npos)
        return Fail(kErrorArgument, "no accessory " + AccessoryError::Quote(text) + " is on");
    AccessoryError error;
    std::optional<CAccessory> accessory = Find(text, error);
    if (!accessory) {
        if (!error.what.empty()) return Fail(kErrorAccessory, error.Text());
        return Fail(kErrorNotFound, "no accessory " + AccessoryError::Quote(text) + " is on or installed");
    }
    // With no animation frames there is nothing to play, and the entry would only show its still
    // picture for a moment.
    if (accessory->AnimationMs() <= 0)
        return Fail(kErrorNotFound, "no accessory " + AccessoryError::Quote(text) + " is on");
    auto shared = std::make_shared<const CAccessory>(std::move(*accessory));
    std::lock_guard guard(m_lock);
    Active& active = m_active[text];
    // The lock was free while the files were read, so another thread may have put the name on by
    // now. Such an entry is kept and merely animated; only a freshly made, empty one becomes a
    // play-once entry.
    if (!active.accessory) active = Active{std::move(shared), {}, false, true};
    active.animating = true;
    active.animationStart = Clock::now();
    return 0;
}

int CEngine::Remove(const char* name) {
    t_lastError.clear();
    if (name == nullptr) return Fail(kErrorArgument, "no accessory name");
    std::lock_guard guard(m_lock);
    if (m_active.erase(name) == 1) return 0;
    return Fail(kErrorNotFound, "no accessory " + AccessoryError::Quote(name) + " is on");
}

int CEngine::PeerAccessories() const {
    std::lock_guard guard(m_lock);
    return m_peerAccessories;
}

int CEngine::Render(const ImageDescriptor* input, const ImageDescriptor* output, const FaceData* face,
                    std::uint8_t* linkData, LinkMouseState* mouse) {
    if (!IsUsable(input, true) || !IsUsable(output, true) || input->width != output->width ||
        input->height != output->height)
        return kErrorArgument;

    // The whole picture first; the accessories go on top.
    const std::size_t rowBytes = static_cast<std::size_t>(output->width) * 3;
    // When both share one buffer the picture is already in place. Otherwise it goes row by row, as
    // the two strides may differ.
    if (input->data != output->data)
        for (int row = 0; row < output->height; ++row)
            std::memmove(output->data + static_cast<std::size_t>(row) * output->stride,
                         input->data + static_cast<std::size_t>(row) * input->stride, rowBytes);

    // What one accessory needs for this frame, taken under the lock so that the drawing below can
    // do without it.
    struct Drawn {
        std::shared_ptr<const CAccessory> accessory;
        int frame;  // animation frame, or 0
        double elapsedMs;
    };
    std::vector<Drawn> drawn;
    bool animating = false;
    std::size_t count = 0;
    {
        std::lock_guard guard(m_lock);
        const Clock::time_point now = Clock::now();
        for (auto it = m_active.begin(); it != m_active.end();) {
            Active& active = it->second;
            double elapsed = 0;
            if (active.animating) {
                elapsed = std::chrono::duration<double, std::milli>(now - active.animationStart).count();
                if (elapsed > active.accessory->AnimationMs()) active.animating = false;
            }
            // Erased before it is listed, so a finished animation is neither drawn nor counted.
            if (active.playOnce && !active.animating) {
                it = m_active.erase(it);  // played
                continue;
            }
            animating = animating || active.animating;
            drawn.push_back({active.accessory, active.animating ? 1 : 0, elapsed});
            ++it;
        }
        count = m_active.size();
        // The peer's bytes are only believed when they carry this engine's mark.
        if (linkData != nullptr) {
            LinkData peer;
            // Copied out because a byte pointer promises no alignment for LinkData. This has to
            // happen before the block is overwritten at the end.
            std::memcpy(&peer, linkData, sizeof peer);
            m_peerAccessories = std::memcmp(peer.magic, LinkData::kMagic, 2) == 0 && peer.version == LinkData::kVersion
                                    ? peer.accessories
                                    : -1;
        }
    }

    if (face != nullptr && face->flags == FaceData::kFlagsFaceFound) {
        DovivTransformation t;
        std::memcpy(&t, face->transformation, sizeof t);
        const float s = t.pose[0];
        // s serves as the face's width in pixels, pose[3] and pose[7] as its centre. Values that
        // are not finite or far too large are refused because DrawLayer converts positions to int.
        if ((t.flags & DovivTransformation::kFaceValid) && std::isfinite(s) && s > 1 && s < 4 * output->width &&
            std::isfinite(t.pose[3]) && std::isfinite(t.pose[7]) && std::isfinite(t.roll)) {
            const float c = std::cos(t.roll), sn = std::sin(t.roll);
            // Later layers cover earlier ones, in the order of their lines in the description.
            for (const Drawn& d : drawn) {
                for (const Layer& layer : d.accessory->Layers()) {
                    std::size_t index = 0;
                    // Picture 1 is the first animated one. With 6 pictures at 10 fps, 250 ms gives
                    // 1 + 2 = 3, and 500 ms gives 6, held at the last index 5. A layer shorter
                    // than the longest thus rests on its last picture.
                    if (d.frame != 0 && layer.frames.size() > 1)
                        index = std::min(layer.frames.size() - 1,
                                         1 + static_cast<std::size_t>(d.elapsedMs * layer.fps / 1000.0));
                    const float fx = layer.anchor.x + layer.dx, fy = layer.anchor.y + layer.dy;
                    // The offset turns with the head before it is scaled. With s = 200 and no
                    // roll, the eyes anchor at y -0.10 lies 20 pixels above the centre.
                    const float cx = t.pose[3] + s * (c * fx - sn * fy);
                    const float cy = t.pose[7] + s * (sn * fx + c * fy);
                    DrawLayer(*output, layer.frames[index], cx, cy, layer.width * s, t.roll);
                }
            }
        }
    }

    // Presses are marked whether or not a face was found, on top of the layers.
    if (mouse != nullptr) {
        if (mouse->localEvent == LinkMouseState::kEventButtonDown) DrawPress(*output, mouse->localX, mouse->localY);
        if (mouse->remoteEvent == LinkMouseState::kEventButtonDown) DrawPress(*output, mouse->remoteX, mouse->remoteY);
    }

    if (linkData != nullptr) {
        LinkData own{};
        std::memcpy(own.magic, LinkData::kMagic, 2);
        own.version = LinkData::kVersion;
        // The field is one byte, so larger counts are sent as 255.
        own.accessories = static_cast<std::uint8_t>(std::min<std::size_t>(count, 255));
        own.animating = animating ? 1 : 0;
        std::memcpy(linkData, &own, sizeof own);
    }
    return 0;
}

}  // namespace doviv3d
