// The 3D engine's state behind its calls: the accessories on the face and their
// animations. Thread-safe: accessory calls may come while a frame is rendered.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "jovixserv/engine/records/FaceData.h"
#include "jovixserv/engine/records/ImageDescriptor.h"
#include "jovixserv/engine/records/LinkMouseState.h"
#include "outside/doviv3dengine/Accessory.h"

namespace doviv3d {

// The engine's 69 bytes in the link block: what this side shows, for the peer's engine.
struct LinkData {
    static constexpr std::uint8_t kMagic[2] = {'D', '3'};
    static constexpr std::uint8_t kVersion = 1;
    std::uint8_t magic[2];
    std::uint8_t version;
    std::uint8_t accessories;  // how many accessories are on (at most 255)
    std::uint8_t animating;    // 1 while one of them plays its animation
    std::uint8_t reserved[64];
};
static_assert(sizeof(LinkData) == 69);

class CEngine {
public:
    using Clock = std::chrono::steady_clock;

    int Init(const ImageDescriptor* image, const FaceData* face);
    int Render(const ImageDescriptor* input, const ImageDescriptor* output, const FaceData* face,
               std::uint8_t* linkData, LinkMouseState* mouse);
    int Close();
    int Add(const char* path, const void* params);
    int Animate(const char* name);
    int Remove(const char* name);
    // Why the calling thread's last Add, Animate or Remove failed, in words; empty when
    // it succeeded. For a refused folder: the file, line and key at fault and what is wrong.
    static const std::string& LastError();

    // What the last Render read from the peer's 69 bytes: its accessory count, or -1
    // when the bytes were not an engine's.
    int PeerAccessories() const;

private:
    struct Active {
        std::shared_ptr<const CAccessory> accessory;
        Clock::time_point animationStart{};
        bool animating = false;
        bool playOnce = false;  // an animation that was not on: it goes when it has played
    };

    // The accessory `name` from the folders accessories came from, then the Didi data folder.
    std::optional<CAccessory> Find(const std::string& name, AccessoryError& error) const;

    // Every field from here on is guarded by m_lock.
    mutable std::mutex m_lock;
    std::map<std::string, Active> m_active;
    std::vector<std::filesystem::path> m_folders;  // the item folders of accessories added
    int m_peerAccessories = -1;
};

}  // namespace doviv3d
