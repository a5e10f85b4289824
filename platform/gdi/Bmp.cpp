#include "platform/gdi/Bmp.h"

#include <cstring>

namespace platform {

std::optional<BmpFile> ParseBmp(const BYTE* data, std::size_t size) {
    if (data == nullptr || size < sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)) return std::nullopt;
    BITMAPFILEHEADER fh{};
    std::memcpy(&fh, data, sizeof(fh));
    if (fh.bfType != 0x4D42) return std::nullopt;
    BITMAPINFOHEADER header{};
    std::memcpy(&header, data + sizeof(fh), sizeof(header));
    const auto described = DescribeDib(header);
    if (!described) return std::nullopt;
    const std::size_t infoBytes = described->headerBytes;
    if (infoBytes > size - sizeof(fh)) return std::nullopt;
    if (fh.bfOffBits < sizeof(fh) + infoBytes || fh.bfOffBits > size || described->imageBytes > size - fh.bfOffBits)
        return std::nullopt;
    BmpFile file;
    // Copy the info into aligned memory before reading it as a BITMAPINFO.
    file.info.resize((infoBytes + 3) / 4);
    std::memcpy(file.info.data(), data + sizeof(fh), infoBytes);
    const auto layout = DescribeDibInfo(file.Info());
    if (!layout) return std::nullopt;
    file.layout = *layout;
    file.bits = data + fh.bfOffBits;
    return file;
}

std::shared_ptr<Surface> DecodeBmp(const BYTE* data, std::size_t size) {
    const auto file = ParseBmp(data, size);
    if (!file) return nullptr;
    auto surface = Surface::Create(file->layout.width, file->layout.height);
    if (!surface) return nullptr;
    DibReader reader(file->layout, DibColors(file->Info(), file->layout), file->bits);
    for (int y = 0; y < file->layout.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(surface->Row(y));
        for (int x = 0; x < file->layout.width; ++x) row[x] = reader.Get(x, y) | 0xFF000000u;
    }
    return surface;
}

}  // namespace platform
