#include "outside/doviv3dengine/Accessory.h"

#include <png.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace doviv3d {

namespace {

constexpr const char* kDescription = "accessory.txt";
constexpr int kMaxLines = 1000;
constexpr std::size_t kMaxLineLength = 2000;
constexpr const char* kFileNameRule = "a file name of letters, digits, '.', '_' and '-', not starting with '.'";

// A file name inside the accessory's folder: letters, digits, '.', '_' and '-', not
// starting with a dot, so that no name leaves the folder.

bool IsPlainFileName(const std::string& name) {
    if (name.empty() || name.size() > 100 || name[0] == '.') return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')) return false;
    return true;
}

// Reads the PNG `name` of the folder; nullopt with `what` set when it cannot be used.
std::optional<LayerImage> ReadPng(const std::filesystem::path& folder, const std::string& name, std::string& what) {
    const std::filesystem::path file = folder / name;
    const std::string quoted = "picture " + AccessoryError::Quote(name);
    std::error_code failure;
    if (!std::filesystem::is_regular_file(file, failure)) {
        what = quoted + " is missing from the folder";
        return std::nullopt;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) {
        what = quoted + " is not a readable PNG (" + image.message + ")";
        png_image_free(&image);
        return std::nullopt;
    }
    if (image.width == 0 || image.height == 0 || image.width > CAccessory::kMaxImageSide ||
        image.height > CAccessory::kMaxImageSide) {
        what = quoted + " is " + std::to_string(image.width) + " x " + std::to_string(image.height) +
               " pixels; at most " + std::to_string(CAccessory::kMaxImageSide) + " on a side";
        png_image_free(&image);
        return std::nullopt;
    }
    image.format = PNG_FORMAT_RGBA;
    LayerImage out;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.rgba.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        what = quoted + " is not a readable PNG (" + image.message + ")";
        png_image_free(&image);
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

std::optional<CAccessory> CAccessory::Load(const std::filesystem::path& folder, AccessoryError& error) {
    error = AccessoryError{kDescription, 0, {}, {}};
    std::error_code failure;
    if (!std::filesystem::is_directory(folder, failure)) {
        error.what = "missing (there is no such folder)";
        return std::nullopt;
    }
    const std::filesystem::path description = folder / kDescription;
    if (!std::filesystem::exists(description, failure)) {
        error.what = "missing from the folder";
        return std::nullopt;
    }
    std::ifstream file;
    if (std::filesystem::is_regular_file(description, failure)) file.open(description);
    if (!file) {
        error.what = "cannot be read";
        return std::nullopt;
    }
    // Sets `error` to the fault of the current line and answers nullopt.
    int lineNumber = 0;
    auto fail = [&](std::string key, std::string what) {
        error = AccessoryError{kDescription, lineNumber, std::move(key), std::move(what)};
        return std::nullopt;
    };
    auto badValue = [&](const std::string& key, const std::string& value, const std::string& expected) {
        return fail(key, "bad value " + AccessoryError::Quote(value) + " for " + key + " (" + expected + ")");
    };

    CAccessory accessory;
    std::string line;
    while (std::getline(file, line)) {
        ++lineNumber;
        if (lineNumber > kMaxLines) return fail({}, "more than " + std::to_string(kMaxLines) + " lines");
        if (line.size() > kMaxLineLength)
            return fail({}, "longer than " + std::to_string(kMaxLineLength) + " characters");
        std::istringstream words(line);
        std::string keyword;
        if (!(words >> keyword) || keyword[0] == '#') continue;
        if (keyword != "layer") return fail({}, "unknown statement " + AccessoryError::Quote(keyword) + " (expected \"layer\")");
        if (static_cast<int>(accessory.m_layers.size()) == kMaxLayers)
            return fail({}, "more than " + std::to_string(kMaxLayers) + " layers");
        Layer layer;
        std::string image;
        std::vector<std::string> frameFiles;
        std::string word;
        while (words >> word) {
            const std::size_t eq = word.find('=');
            if (eq == std::string::npos) return fail({}, "expected key=value, found " + AccessoryError::Quote(word));
            const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
            if (key == "image") {
                if (!IsPlainFileName(value)) return badValue(key, value, kFileNameRule);
                image = value;
            } else if (key == "frames") {
                std::istringstream names(value);
                std::string name;
                frameFiles.clear();
                while (std::getline(names, name, ',')) {
                    if (!IsPlainFileName(name)) return badValue(key, name, kFileNameRule);
                    frameFiles.push_back(name);
                }
                if (frameFiles.empty()) return badValue(key, value, "comma-separated PNG file names");
                if (static_cast<int>(frameFiles.size()) > kMaxFrames - 1)
                    return fail(key, "more than " + std::to_string(kMaxFrames - 1) + " frames");
            } else if (key == "anchor") {
                const std::optional<Anchor> point = AnchorByName(value);
                if (!point) return badValue(key, value, "eyes, lefteye, righteye, forehead, nose, mouth or chin");
                layer.anchor = *point;
            } else if (key == "width") {
                if (!ParseFloat(value, 0.01f, 10, layer.width)) return badValue(key, value, "a number from 0.01 to 10");
            } else if (key == "dx" || key == "dy") {
                if (!ParseFloat(value, -10, 10, key == "dx" ? layer.dx : layer.dy))
                    return badValue(key, value, "a number from -10 to 10");
            } else if (key == "fps") {
                if (!ParseFloat(value, 0.5f, 60, layer.fps)) return badValue(key, value, "a number from 0.5 to 60");
            } else {
                return fail(key, "unknown key " + AccessoryError::Quote(key));
            }
        }
        if (image.empty()) return fail("image", "the layer has no image (image=FILE.png)");
        std::string what;
        std::optional<LayerImage> still = ReadPng(folder, image, what);
        if (!still) return fail("image", what);
        layer.frames.push_back(std::move(*still));
        for (const std::string& name : frameFiles) {
            std::optional<LayerImage> frame = ReadPng(folder, name, what);
            if (!frame) return fail("frames", what);
            layer.frames.push_back(std::move(*frame));
        }
        accessory.m_layers.push_back(std::move(layer));
    }
    if (file.bad()) {
        error = AccessoryError{kDescription, 0, {}, "cannot be read"};
        return std::nullopt;
    }
    if (accessory.m_layers.empty()) {
        error = AccessoryError{kDescription, 0, {}, "no layer"};
        return std::nullopt;
    }
    error = AccessoryError{};
    return accessory;
}

}  // namespace doviv3d
