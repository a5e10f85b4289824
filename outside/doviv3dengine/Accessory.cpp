/*
 * Turns an accessory folder into layers of decoded pictures. Load goes through the description
 * line by line; once the keys of a line are parsed, ReadPng decodes the still picture and then the
 * frames by way of ReadPngHeader and ReadPngRows. The first fault ends the load: ReadPng hands
 * back a text, and Load adds the line number and key. Limits on lines, layers, frames and picture
 * sides bound the memory that the pictures of one folder can take.
 */
#include "outside/doviv3dengine/Accessory.h"

#include <png.h>

#include <cctype>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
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

// libpng reports errors by longjmp to the frame of the last setjmp. The two frames that
// call into libpng below hold no C++ objects, so nothing is skipped when it jumps. The
// message is kept for the caller.
struct PngMessage {
    // A message that does not fit is cut to 159 characters by snprintf.
    char text[160] = {};
};

// The error pointer is the PngMessage handed to png_create_read_struct. libpng requires that this
// handler does not return; the jump lands in the setjmp of ReadPngHeader or ReadPngRows, which
// then answers false.
[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
    auto* kept = static_cast<PngMessage*>(png_get_error_ptr(png));
    if (kept != nullptr && message != nullptr) std::snprintf(kept->text, sizeof kept->text, "%s", message);
    png_longjmp(png, 1);
}
// Empty on purpose: without a handler of its own libpng prints warnings to stderr.
void OnPngWarning(png_structp, png_const_charp) {}

// Reads the header and sets up the transforms to 8-bit RGBA in sRGB. Samples are taken
// as sRGB unless a gAMA chunk says otherwise, whatever their depth: libpng's simplified
// reader takes 16-bit samples without gAMA as linear light, which washes them out.
// A picture beyond the size limit answers true with nothing set up: the caller refuses it.
bool ReadPngHeader(png_structp png, png_infop info, std::FILE* file, png_uint_32* width, png_uint_32* height) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_read_info(png, info);
    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    if (*width == 0 || *height == 0 || *width > CAccessory::kMaxImageSide || *height > CAccessory::kMaxImageSide)
        return true;
    const int colorType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    double fileGamma = 0;
    // An sRGB chunk wins over gAMA. With neither chunk no gamma step is set, so the samples pass
    // through unchanged.
    if (!png_get_valid(png, info, PNG_INFO_sRGB) && png_get_gAMA(png, info, &fileGamma) && fileGamma > 0)
        png_set_gamma(png, PNG_DEFAULT_sRGB, fileGamma);
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (transparency) png_set_tRNS_to_alpha(png);
    if (bitDepth == 16) png_set_scale_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    // Opaque 0xFF is added as the fourth byte only when neither an alpha channel nor a tRNS chunk
    // supplies one; otherwise there would be a channel too many.
    if ((colorType & PNG_COLOR_MASK_ALPHA) == 0 && !transparency) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    // Lets png_read_image go through the passes of an interlaced file by itself; it has to be
    // asked for before the info is updated.
    png_set_interlace_handling(png);
    // From here on the info describes the rows after the transforms, which is what the check below
    // needs.
    png_read_update_info(png, info);
    if (png_get_bit_depth(png, info) != 8 || png_get_channels(png, info) != 4 ||
        png_get_rowbytes(png, info) != static_cast<png_size_t>(*width) * 4) {
        // Does not return: it jumps to the setjmp at the top, so the caller sees false and finds
        // this text in its PngMessage.
        png_error(png, "unsupported colour format");
    }
    return true;
}

// `rows` needs one pointer for each picture row, each to width * 4 bytes, as the header step has
// fixed the format. Reading on to the end of the file also refuses a PNG whose closing chunks are
// broken.
bool ReadPngRows(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return true;
}

// Frees the libpng structs on every way out of ReadPng, including when only the first of the two
// could be created.
struct PngReadState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReadState() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// Reads the PNG `name` of the folder; nullopt with `what` set when it cannot be used.
std::optional<LayerImage> ReadPng(const std::filesystem::path& folder, const std::string& name, std::string& what) {
    const std::filesystem::path file = folder / name;
    const std::string quoted = "picture " + AccessoryError::Quote(name);
    std::error_code failure;
    if (!std::filesystem::is_regular_file(file, failure)) {
        what = quoted + " is missing from the folder";
        return std::nullopt;
    }
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "rb"), std::fclose);
    if (!in) {
        what = quoted + " cannot be read";
        return std::nullopt;
    }
    png_byte signature[8];
    if (std::fread(signature, 1, sizeof signature, in.get()) != sizeof signature ||
        png_sig_cmp(signature, 0, sizeof signature) != 0) {
        what = quoted + " is not a readable PNG (Not a PNG file)";
        return std::nullopt;
    }
    PngMessage message;
    // Declared after `message`, so it is destroyed first and libpng never holds a pointer to a
    // dead message.
    PngReadState state;
    state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, OnPngError, OnPngWarning);
    if (state.png) state.info = png_create_info_struct(state.png);
    if (!state.info) {
        what = quoted + " cannot be read (out of memory)";
        return std::nullopt;
    }
    // The signature check has already taken 8 bytes from the file, so libpng must be told not to
    // expect them again.
    png_set_sig_bytes(state.png, sizeof signature);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    if (!ReadPngHeader(state.png, state.info, in.get(), &width, &height)) {
        what = quoted + " is not a readable PNG (" + message.text + ")";
        return std::nullopt;
    }
    // Must come before the buffer is sized: ReadPngHeader also answers true for a picture it found
    // too large.
    if (width == 0 || height == 0 || width > CAccessory::kMaxImageSide || height > CAccessory::kMaxImageSide) {
        what = quoted + " is " + std::to_string(width) + " x " + std::to_string(height) + " pixels; at most " +
               std::to_string(CAccessory::kMaxImageSide) + " on a side";
        return std::nullopt;
    }
    LayerImage out;
    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);
    out.rgba.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    std::vector<png_bytep> rows(height);
    // One block holds the picture, top row first, without padding. At the size limit this is 1024
    // * 1024 * 4 bytes, 4 MiB a picture.
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = out.rgba.data() + static_cast<std::size_t>(y) * width * 4;
    if (!ReadPngRows(state.png, rows.data())) {
        what = quoted + " is not a readable PNG (" + message.text + ")";
        return std::nullopt;
    }
    return out;
}

// The whole text must be a number: for "1.5x" stof uses 3 of 4 characters and the value is
// refused. stof also accepts "nan" and "inf", hence the isfinite test. On failure `value` keeps
// what it had.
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

// The still picture does not count as animation time. A layer with 6 pictures at 10 fps plays 5 of
// them, 500 ms; the slowest layer decides for the accessory.
int CAccessory::AnimationMs() const {
    int longest = 0;
    for (const Layer& layer : m_layers)
        if (layer.frames.size() > 1)
            longest = std::max(longest, static_cast<int>(std::lround((layer.frames.size() - 1) * 1000.0f / layer.fps)));
    return longest;
}

std::optional<CAccessory> CAccessory::Load(const std::filesystem::path& folder, AccessoryError& error) {
    // Preset for the faults found before any line is read; a successful load clears it at the end.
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
    // Takes lineNumber by reference, so it reports the line being read at the time of the call.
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
        // Blank lines and comments count towards this limit as well.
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
            // Splits at the first '=', so a later one stays part of the value.
            const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
            if (key == "image") {
                if (!IsPlainFileName(value)) return badValue(key, value, kFileNameRule);
                image = value;
            } else if (key == "frames") {
                std::istringstream names(value);
                std::string name;
                // A second frames key on the same line replaces the first list instead of adding
                // to it.
                frameFiles.clear();
                while (std::getline(names, name, ',')) {
                    // Two commas in a row give an empty name, which is refused here; a single
                    // comma at the end gives no further name.
                    if (!IsPlainFileName(name)) return badValue(key, name, kFileNameRule);
                    frameFiles.push_back(name);
                }
                if (frameFiles.empty()) return badValue(key, value, "comma-separated PNG file names");
                // One place of kMaxFrames belongs to the still picture, which leaves 63 here.
                if (static_cast<int>(frameFiles.size()) > kMaxFrames - 1)
                    return fail(key, "more than " + std::to_string(kMaxFrames - 1) + " frames");
            } else if (key == "anchor") {
                const std::optional<Anchor> point = AnchorByName(value);
                if (!point) return badValue(key, value, "eyes, lefteye, righteye, forehead, nose, mouth or chin");
                layer.anchor = *point;
            } else if (key == "width") {
                if (!ParseFloat(value, 0.01f, 10, layer.width)) return badValue(key, value, "a number from 0.01 to 10");
            } else if (key == "dx" || key == "dy") {
                // Both branches are float members, so the conditional yields a reference and
                // ParseFloat writes into the chosen one.
                if (!ParseFloat(value, -10, 10, key == "dx" ? layer.dx : layer.dy))
                    return badValue(key, value, "a number from -10 to 10");
            } else if (key == "fps") {
                if (!ParseFloat(value, 0.5f, 60, layer.fps)) return badValue(key, value, "a number from 0.5 to 60");
            } else {
                return fail(key, "unknown key " + AccessoryError::Quote(key));
            }
        }
        // Pictures are read only after the whole line has parsed, so the keys may come in any
        // order.
        if (image.empty()) return fail("image", "the layer has no image (image=FILE.png)");
        std::string what;
        std::optional<LayerImage> still = ReadPng(folder, image, what);
        if (!still) return fail("image", what);
        // The still picture must go in first: drawing and AnimationMs treat index 0 as not
        // animated.
        layer.frames.push_back(std::move(*still));
        for (const std::string& name : frameFiles) {
            std::optional<LayerImage> frame = ReadPng(folder, name, what);
            if (!frame) return fail("frames", what);
            layer.frames.push_back(std::move(*frame));
        }
        accessory.m_layers.push_back(std::move(layer));
    }
    // The loop also ends on a read error; without this test a half-read description could pass as
    // a complete one.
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
