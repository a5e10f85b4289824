// Converts a PNG rendered from one of our SVG pictures into a 24-bit bottom-up BMP for
// RT_BITMAP resources: pixels with alpha below one half take the key colour 0xFF00FF,
// the others keep their colour, opaque. With --backdrop RRGGBB the picture is laid over
// that colour instead (an opaque tile, no key colour). With --gray every pixel takes its
// grey level.
// Usage: dezodu_png2bmp [--gray] [--backdrop RRGGBB] <in.png> <out.bmp>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string_view>
#include <vector>

namespace {

// BMP numbers are little-endian: 0x4D42 goes out as 0x42, 0x4D, the letters "BM".
void Put16(std::vector<unsigned char>& out, std::uint16_t v) {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

void Put32(std::vector<unsigned char>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

}  // namespace

// Reads the options, decodes the PNG, builds the whole BMP in memory and writes it in one go. Exit
// status 2 means wrong usage, 1 a failed read or write.
int main(int argc, char** argv) {
    bool gray = false;
    bool backdrop = false;
    unsigned char under[3] = {0, 0, 0};  // red, green, blue
    int at = 1;
    // The last two arguments are kept out of the loop, so they are taken as file names whatever
    // they look like.
    for (; at < argc - 2; ++at) {
        const std::string_view option(argv[at]);
        if (option == "--gray") {
            gray = true;
        } else if (option == "--backdrop" && at + 1 < argc - 2) {
            const std::string_view hex(argv[++at]);
            unsigned long value = 0;
            bool good = hex.size() == 6;
            for (char c : hex) {
                const int digit = c >= '0' && c <= '9'   ? c - '0'
                                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                         : -1;
                // A bad digit counts as 0 in `value` and is remembered in `good`, so the loop
                // needs no early way out.
                good = good && digit >= 0;
                value = value * 16 + static_cast<unsigned long>(digit < 0 ? 0 : digit);
            }
            // Leaving here keeps `at` short of the two file names, so the count check below prints
            // the usage.
            if (!good) break;
            backdrop = true;
            under[0] = static_cast<unsigned char>(value >> 16);
            under[1] = static_cast<unsigned char>(value >> 8);
            under[2] = static_cast<unsigned char>(value);
        } else {
            break;
        }
    }
    if (argc - at != 2) {
        std::fprintf(stderr, "usage: %s [--gray] [--backdrop RRGGBB] in.png out.bmp\n", argv[0]);
        return 2;
    }
    // Shifts the arguments so that argv[1] is the input and argv[2] the output, however many
    // options came before.
    argv += at - 1;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, argv[1])) {
        std::fprintf(stderr, "%s: %s\n", argv[1], image.message);
        return 1;
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], image.message);
        return 1;
    }
    const std::uint32_t width = image.width;
    const std::uint32_t height = image.height;
    // BMP rows are padded to a multiple of four bytes. Width 5: 120 bits, (120 + 31) / 32 = 4
    // words, so 16 bytes for 15 bytes of pixels.
    const std::uint32_t stride = ((width * 24 + 31) / 32) * 4;
    const std::uint32_t imageSize = stride * height;

    std::vector<unsigned char> out;
    Put16(out, 0x4D42);
    // The file header takes 14 bytes and the info header 40; with no palette the pixels start
    // right after them, at offset 54.
    Put32(out, 14 + 40 + imageSize);
    Put16(out, 0);
    Put16(out, 0);
    Put32(out, 14 + 40);
    Put32(out, 40);
    Put32(out, width);
    // A positive height tells readers that the bottom row comes first, which the row loop below
    // must keep to.
    Put32(out, height);
    Put16(out, 1);
    Put16(out, 24);
    Put32(out, 0);
    Put32(out, imageSize);
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);
    for (std::uint32_t row = 0; row < height; ++row) {
        const unsigned char* src = &rgba[static_cast<std::size_t>(height - 1 - row) * width * 4];
        std::uint32_t written = 0;
        for (std::uint32_t x = 0; x < width; ++x, src += 4) {
            unsigned char rgb[3] = {src[0], src[1], src[2]};
            if (backdrop) {
                const unsigned alpha = src[3];
                // Blends by alpha, with 127 added to round to the nearest: source 255 over 0 at
                // alpha 128 gives (32640 + 127) / 255 = 128. Alpha 255 gives the source unchanged,
                // alpha 0 the backdrop.
                for (int c = 0; c < 3; ++c)
                    rgb[c] = static_cast<unsigned char>((src[c] * alpha + under[c] * (255 - alpha) + 127) / 255);
            } else if (src[3] < 128) {
                // Skips the grey step, so the key colour stays exact with --gray too. Its bytes
                // read the same in either colour order.
                out.insert(out.end(), {0xFF, 0x00, 0xFF});
                written += 3;
                continue;
            }
            if (gray) {
                // The weights add up to 1000 and 500 rounds: pure red gives (76245 + 500) / 1000 =
                // 76, white stays 255.
                const auto level = static_cast<unsigned char>((299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2] + 500) / 1000);
                out.insert(out.end(), {level, level, level});
            } else {
                // BMP stores a pixel as blue, green, red.
                out.insert(out.end(), {rgb[2], rgb[1], rgb[0]});
            }
            written += 3;
        }
        for (; written < stride; ++written) out.push_back(0);
    }
    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return file ? 0 : 1;
}
