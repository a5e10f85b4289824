// One accessory of the 3D engine, as read from its folder (see docs/accessory-format.md):
// PNG layers anchored to points of the face, with optional animation frames.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "outside/doviv3dengine/AccessoryError.h"

namespace doviv3d {

// An RGBA picture, rows top-down, 4 bytes a pixel, alpha not premultiplied.
struct LayerImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// Face points, in face widths from the face's centre (x right, y down).
struct Anchor {
    float x = 0;
    float y = 0;
};

struct Layer {
    Anchor anchor;
    float width = 1;  // in face widths
    float dx = 0;     // offset of the layer's centre from the anchor, in face widths
    float dy = 0;
    std::vector<LayerImage> frames;  // frames[0] is the still picture; the rest play when animated
    float fps = 10;
};

class CAccessory {
public:
    static constexpr int kMaxLayers = 16;
    static constexpr int kMaxFrames = 64;
    static constexpr int kMaxImageSide = 1024;

    // Reads the folder; nullopt with `error` set to the first fault when it is not a
    // valid accessory (the file, line and key at fault and what is wrong).
    static std::optional<CAccessory> Load(const std::filesystem::path& folder, AccessoryError& error);
    // The anchor point named `name` (eyes, lefteye, righteye, forehead, nose, mouth, chin).
    static std::optional<Anchor> AnchorByName(const std::string& name);

    const std::vector<Layer>& Layers() const { return m_layers; }
    // How long one play of the animation lasts, in ms (0 when there are no animation frames).
    int AnimationMs() const;

private:
    std::vector<Layer> m_layers;
};

}  // namespace doviv3d
