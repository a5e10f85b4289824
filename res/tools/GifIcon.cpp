// Writes the animated GIF icon of an accessory from PNG frames rendered from our SVG
// pictures: every frame is quantised to its own colour map of at most 255 colours, pixels
// with alpha below one half are transparent, and the animation loops for ever.
// Usage: dezodu_gif_icon [--delay <1/100 s>] [--bob] <out.gif> <frame.png>...
//   --bob  one picture becomes four frames that bob up and down by a pixel or two
#include <gif_lib.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Pixels lie row by row from the top, four bytes each (red, green, blue, alpha) without padding,
// so pixel (x, y) starts at (y * width + x) * 4.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// Decodes in libpng's two steps: the first call reads the header and gives the size, the second
// fills the buffer sized in between. On failure the reason goes to stderr and `picture` may be
// half set.
bool ReadPng(const char* path, Picture& picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) {
        std::fprintf(stderr, "%s: %s\n", path, image.message);
        return false;
    }
    // Must be set between the two calls: PNG_IMAGE_SIZE depends on it, and it makes libpng convert
    // palette, grey or 16-bit input to 8-bit RGBA.
    image.format = PNG_FORMAT_RGBA;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
        std::fprintf(stderr, "%s: %s\n", path, image.message);
        return false;
    }
    return true;
}

// The picture moved up by `rows` (negative: down); uncovered rows are transparent.
Picture Shifted(const Picture& in, int rows) {
    Picture out = in;
    std::fill(out.rgba.begin(), out.rgba.end(), 0);
    const std::size_t line = static_cast<std::size_t>(in.width) * 4;
    for (int y = 0; y < in.height; ++y) {
        // With `rows` = 1, output row 0 takes input row 1, and the last output row finds no source
        // and keeps its zeroes.
        const int from = y + rows;
        if (from < 0 || from >= in.height) continue;
        std::memcpy(&out.rgba[y * line], &in.rgba[from * line], line);
    }
    return out;
}

// The quantiser is held to 255 colours, so opaque pixels get indices 0 to 254 and cannot meet this
// one.
constexpr int kTransparent = 255;

// Closes the file on the early ways out of main, where an error is already being reported; the
// normal way releases the pointer and checks the close itself.
struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        EGifCloseFile(gif, &error);
    }
};

// Appends one frame: a colour map made from its opaque pixels, then the control extension, the
// image descriptor and the rows. It needs the screen descriptor to be written already.
bool PutFrame(GifFileType* gif, const Picture& picture, int delay) {
    // Quantise the opaque pixels only; the transparent ones take the last index.
    std::vector<GifByteType> red, green, blue;
    const std::size_t count = static_cast<std::size_t>(picture.width) * picture.height;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = &picture.rgba[i * 4];
        if (p[3] < 128) continue;
        red.push_back(p[0]);
        green.push_back(p[1]);
        blue.push_back(p[2]);
    }
    GifColorType colours[256] = {};
    std::vector<GifByteType> opaque(red.size());
    // A wholly transparent frame has nothing to quantise; its map stays black and no index into it
    // but the transparent one is used.
    if (!red.empty()) {
        int size = 255;
        // The opaque pixels are passed as an image one row high; `opaque` receives their indices
        // in the order they were collected.
        if (GifQuantizeBuffer(static_cast<unsigned>(red.size()), 1, &size, red.data(), green.data(), blue.data(),
                              opaque.data(), colours) != GIF_OK)
            return false;
    }
    // giflib accepts only powers of two as a map size, hence 256 entries although at most 255 are
    // filled.
    std::unique_ptr<ColorMapObject, void (*)(ColorMapObject*)> map(GifMakeMapObject(256, colours), GifFreeMapObject);
    if (!map) return false;

    GraphicsControlBlock control{};
    // Clears the frame before the next one is drawn; otherwise the old picture would show through
    // the transparent pixels of the next.
    control.DisposalMode = DISPOSE_BACKGROUND;
    control.UserInputFlag = false;
    control.DelayTime = delay;
    control.TransparentColor = kTransparent;
    GifByteType extension[4];
    const std::size_t length = EGifGCBToExtension(&control, extension);
    // A graphics control extension applies to the image after it, so it has to precede the
    // descriptor.
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) != GIF_OK) return false;
    if (EGifPutImageDesc(gif, 0, 0, picture.width, picture.height, false, map.get()) != GIF_OK) return false;
    std::vector<GifPixelType> line(static_cast<std::size_t>(picture.width));
    std::size_t next = 0;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const std::uint8_t* p = &picture.rgba[(static_cast<std::size_t>(y) * picture.width + x) * 4];
            // `next` steps only on opaque pixels, so this alpha test must stay equal to the one in
            // the collecting loop. Alphas 0, 200, 255 give 255, opaque[0], opaque[1].
            line[x] = p[3] < 128 ? kTransparent : opaque[next++];
        }
        if (EGifPutLine(gif, line.data(), picture.width) != GIF_OK) return false;
    }
    return true;
}

bool PutLoop(GifFileType* gif) {
    static const GifByteType kName[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    static const GifByteType kForEver[] = {1, 0, 0};
    return EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
           EGifPutExtensionBlock(gif, sizeof kName, kName) == GIF_OK &&
           EGifPutExtensionBlock(gif, sizeof kForEver, kForEver) == GIF_OK && EGifPutExtensionTrailer(gif) == GIF_OK;
}

int Usage(const char* program) {
    std::fprintf(stderr, "usage: %s [--delay <1/100 s>] [--bob] out.gif frame.png...\n", program);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int delay = 12;
    bool bob = false;
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        if (std::strcmp(argv[i], "--bob") == 0) {
            bob = true;
        } else if (std::strcmp(argv[i], "--delay") == 0 && i + 1 < argc) {
            // atoi yields 0 for text that is no number, which the range check then turns away.
            delay = std::atoi(argv[++i]);
            if (delay < 1 || delay > 1000) return Usage(argv[0]);
        } else {
            return Usage(argv[0]);
        }
    }
    // Output and at least one frame must remain, so frames[0] exists from here on.
    if (argc - i < 2) return Usage(argv[0]);
    const char* output = argv[i++];
    std::vector<Picture> frames;
    for (; i < argc; ++i) {
        Picture picture;
        if (!ReadPng(argv[i], picture)) return 1;
        if (!frames.empty() && (picture.width != frames[0].width || picture.height != frames[0].height)) {
            std::fprintf(stderr, "%s: every frame must have the size of the first\n", argv[i]);
            return 1;
        }
        frames.push_back(std::move(picture));
    }
    if (bob) {
        const Picture still = frames[0];
        frames.clear();
        // The step back to 0 comes from the loop starting over, so the picture moves by one row at
        // a time.
        for (int rows : {0, 1, 2, 1}) frames.push_back(Shifted(still, rows));
    }

    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(EGifOpenFileName(output, false, &error));
    if (!gif) {
        std::fprintf(stderr, "%s: %s\n", output, GifErrorString(error));
        return 1;
    }
    // Extensions need the GIF89a signature, which goes out with the screen descriptor, so the
    // version is set first.
    EGifSetGifVersion(gif.get(), true);
    bool ok = EGifPutScreenDesc(gif.get(), frames[0].width, frames[0].height, 8, 0, nullptr) == GIF_OK &&
              PutLoop(gif.get());
    for (const Picture& frame : frames) ok = ok && PutFrame(gif.get(), frame, delay);
    if (!ok) {
        std::fprintf(stderr, "%s: %s\n", output, GifErrorString(gif->Error));
        std::remove(output);
        return 1;
    }
    int closeError = 0;
    // Closing writes the end of the file and can still fail. The pointer is released so that
    // GifCloser does not close it again.
    const int closed = EGifCloseFile(gif.release(), &closeError);
    if (closed != GIF_OK) {
        std::fprintf(stderr, "%s: %s\n", output, GifErrorString(closeError));
        std::remove(output);
        return 1;
    }
    return 0;
}
