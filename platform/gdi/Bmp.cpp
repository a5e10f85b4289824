/*
 * Turns the bytes of a BMP file into an opaque surface in two steps. ParseBmp checks the sizes the
 * headers claim against the bytes present, then copies the info and either points at the rows or
 * unpacks them. DecodeBmp reads the result pixel by pixel through a DibReader.
 */
#include "platform/gdi/Bmp.h"

#include <cstring>

#include "platform/gdi/DibRle.h"

namespace platform {

std::optional<BmpFile> ParseBmp(const BYTE* data, std::size_t size) {
    if (data == nullptr || size < sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)) return std::nullopt;
    BITMAPFILEHEADER fh{};
    std::memcpy(&fh, data, sizeof(fh));
    if (fh.bfType != 0x4D42) return std::nullopt;
    BITMAPINFOHEADER header{};
    std::memcpy(&header, data + sizeof(fh), sizeof(header));
    const bool rle = IsRleDib(header);
    // DescribeDib accepts only BI_RGB and BI_BITFIELDS, so run-length headers need their own
    // description.
    const auto described = rle ? DescribeRleDib(header) : DescribeDib(header);
    if (!described) return std::nullopt;
    const std::size_t infoBytes = described->headerBytes;
    // The first check guarantees at least 54 bytes, so this subtraction cannot wrap.
    if (infoBytes > size - sizeof(fh)) return std::nullopt;
    if (fh.bfOffBits < sizeof(fh) + infoBytes || fh.bfOffBits > size) return std::nullopt;
    // Compressed rows take biSizeImage bytes (the rest of the file when it is 0).
    const std::size_t stored = rle ? (header.biSizeImage != 0 ? header.biSizeImage : size - fh.bfOffBits)
                                   : described->imageBytes;
    if (stored > size - fh.bfOffBits) return std::nullopt;
    BmpFile file;
    // Copy the info into aligned memory before reading it as a BITMAPINFO.
    file.info.resize((infoBytes + 3) / 4);
    std::memcpy(file.info.data(), data + sizeof(fh), infoBytes);
    if (rle) {
        file.layout = *described;
        file.unpacked = UnpackRle(file.layout, header.biCompression, data + fh.bfOffBits, stored);
        // From here on the info describes the unpacked rows.
        auto* info = reinterpret_cast<BITMAPINFO*>(file.info.data());
        info->bmiHeader.biCompression = BI_RGB;
        info->bmiHeader.biSizeImage = static_cast<DWORD>(file.layout.imageBytes);
        return file;
    }
    // The first description saw only the header; this one also picks up the BI_BITFIELDS masks,
    // from the copied info.
    const auto layout = DescribeDibInfo(file.Info());
    if (!layout) return std::nullopt;
    file.layout = *layout;
    // Not a copy: the caller's bytes must outlive the BmpFile.
    file.stored = data + fh.bfOffBits;
    return file;
}

std::shared_ptr<Surface> DecodeBmp(const BYTE* data, std::size_t size) {
    const auto file = ParseBmp(data, size);
    if (!file) return nullptr;
    auto surface = Surface::Create(file->layout.width, file->layout.height);
    if (!surface) return nullptr;
    DibReader reader(file->layout, DibColors(file->Info(), file->layout), file->Bits());
    for (int y = 0; y < file->layout.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(surface->Row(y));
        // Get leaves the top byte 0, or as stored for plain 32-bit rows, so alpha is forced to 255
        // here.
        for (int x = 0; x < file->layout.width; ++x) row[x] = reader.Get(x, y) | 0xFF000000u;
    }
    return surface;
}

}  // namespace platform
