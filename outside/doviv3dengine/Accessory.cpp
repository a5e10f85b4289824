#include "outside/doviv3dengine/Accessory.h"

#include <png.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace doviv3d {

namespace {

// A file name inside the accessory's folder: letters, digits, '.', '_' and '-', not
// starting with a dot, so that no name leaves the folder.
bool IsPlainFileName(const std::string& name) {
    if (name.empty() || name.size() > 100 || name[0] == '.') return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')) return false;
    return true;
}

std::optional<LayerImage> ReadPng(const std::filesystem::path& file, std::string& error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) {
        error = "cannot read " + file.filename().string();
        return std::nullopt;
    }
    if (image.width == 0 || image.height == 0 || image.width > CAccessory::kMaxImageSide ||
        image.height > CAccessory::kMaxImageSide) {
        png_image_free(&image);
        error = file.filename().string() + " is too large";
        return std::nullopt;
    }
    image.format = PNG_FORMAT_RGBA;
    LayerImage out;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.rgba.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        error = "cannot decode " + file.filename().string();
        return std::nullopt;
    }
    return out;
}

bool ParseFloat(const std::string& text, float low, float high, float& value) {
    try {
        std::size_t used = 0;
        const float v = std::stof(text, &used);
        if (used != text.size() || !std::isfinite(v) || v < low || v > high) return false;
        value = v;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

std::optional<Anchor> CAccessory::AnchorByName(const std::string& name) {
    static const std::map<std::string, Anchor> anchors = {
        {"eyes", {0, -0.10f}},      {"lefteye", {-0.18f, -0.10f}}, {"righteye", {0.18f, -0.10f}},
        {"forehead", {0, -0.42f}},  {"nose", {0, 0.08f}},           {"mouth", {0, 0.28f}},
        {"chin", {0, 0.50f}},
    };
    const auto it = anchors.find(name);
    if (it == anchors.end()) return std::nullopt;
    return it->second;
}

int CAccessory::AnimationMs() const {
    int longest = 0;
    for (const Layer& layer : m_layers)
        if (layer.frames.size() > 1)
            longest = std::max(longest, static_cast<int>(std::lround((layer.frames.size() - 1) * 1000.0f / layer.fps)));
    return longest;
}

std::optional<CAccessory> CAccessory::Load(const std::filesystem::path& folder, std::string& error) {
    std::ifstream file(folder / "accessory.txt");
    if (!file) {
        error = "no accessory.txt";
        return std::nullopt;
    }
    CAccessory accessory;
    std::string line;
    int lineNumber = 0;
    while (std::getline(file, line)) {
        ++lineNumber;
        if (lineNumber > 1000 || line.size() > 2000) {
            error = "accessory.txt is too long";
            return std::nullopt;
        }
        std::istringstream words(line);
        std::string keyword;
        if (!(words >> keyword) || keyword[0] == '#') continue;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        if (keyword != "layer") {
            error = where + "unknown keyword " + keyword;
            return std::nullopt;
        }
        if (static_cast<int>(accessory.m_layers.size()) == kMaxLayers) {
            error = where + "too many layers";
            return std::nullopt;
        }
        Layer layer;
        std::vector<std::string> frameFiles;
        std::string anchor = "eyes";
        std::string word;
        while (words >> word) {
            const std::size_t eq = word.find('=');
            if (eq == std::string::npos) {
                error = where + "expected key=value, got " + word;
                return std::nullopt;
            }
            const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
            bool ok = true;
            if (key == "image") {
                frameFiles.insert(frameFiles.begin(), value);
            } else if (key == "frames") {
                std::istringstream names(value);
                std::string name;
                while (std::getline(names, name, ',')) frameFiles.push_back(name);
            } else if (key == "anchor") {
                anchor = value;
            } else if (key == "width") {
                ok = ParseFloat(value, 0.01f, 10, layer.width);
            } else if (key == "dx") {
                ok = ParseFloat(value, -10, 10, layer.dx);
            } else if (key == "dy") {
                ok = ParseFloat(value, -10, 10, layer.dy);
            } else if (key == "fps") {
                ok = ParseFloat(value, 0.5f, 60, layer.fps);
            } else {
                ok = false;
            }
            if (!ok) {
                error = where + "bad " + word;
                return std::nullopt;
            }
        }
        const std::optional<Anchor> point = AnchorByName(anchor);
        if (!point) {
            error = where + "unknown anchor " + anchor;
            return std::nullopt;
        }
        layer.anchor = *point;
        if (frameFiles.empty() || static_cast<int>(frameFiles.size()) > kMaxFrames) {
            error = where + "a layer needs an image and at most " + std::to_string(kMaxFrames) + " frames";
            return std::nullopt;
        }
        for (const std::string& name : frameFiles) {
            if (!IsPlainFileName(name)) {
                error = where + "bad file name " + name;
                return std::nullopt;
            }
            std::optional<LayerImage> image = ReadPng(folder / name, error);
            if (!image) return std::nullopt;
            layer.frames.push_back(std::move(*image));
        }
        accessory.m_layers.push_back(std::move(layer));
    }
    if (accessory.m_layers.empty()) {
        error = "no layer";
        return std::nullopt;
    }
    return accessory;
}

}  // namespace doviv3d
