// Bitmaps from resources and from BMP files.
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/gdi/BitmapObject.h"
#include "platform/gdi/Bmp.h"
#include "platform/gdi/Dib.h"
#include "platform/gdi/Gdi.h"
#include "platform/kernel/HResult.h"
#include "platform/kernel/LastError.h"
#include "platform/kernel/Text.h"
#include "platform/resource/Resource.h"

namespace {

// A bitmap made from a packed DIB whose layout has been checked.
HBITMAP FromPackedDib(const BITMAPINFO* info, const BYTE* bits, const platform::DibLayout& layout, bool dibSection) {
    // Only a DIB section made from 24-bit data keeps 24 bits; an 8-bit source, for instance, is
    // widened to 32. The source's row order is likewise kept only for DIB sections, and other
    // bitmaps are stored top-down.
    const int bpp = dibSection && layout.bitCount == 24 ? 24 : 32;
    auto surface = platform::Surface::Create(layout.width, layout.height, bpp, dibSection ? layout.bottomUp : false);
    if (!surface) return nullptr;
    platform::DibReader reader(layout, platform::DibColors(info, layout), bits);
    // Set counts rows from the top, so the same loop serves both storage orders.
    for (int y = 0; y < layout.height; ++y) {
        for (int x = 0; x < layout.width; ++x) surface->Set(x, y, reader.Get(x, y));
    }
    return static_cast<HBITMAP>(platform::InsertGdiObject(std::make_shared<platform::BitmapObject>(surface, dibSection)));
}

HBITMAP FromResource(HINSTANCE instance, LPCWSTR name, bool dibSection) {
    HRSRC resource = FindResourceW(instance, name, RT_BITMAP);
    if (!resource) return nullptr;
    const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(instance, resource)));
    const std::size_t size = SizeofResource(instance, resource);
    // The fixed header must be present before DescribeDibInfo reads it.
    if (!data || size < sizeof(BITMAPINFOHEADER)) return nullptr;
    const auto* info = reinterpret_cast<const BITMAPINFO*>(data);
    const auto layout = platform::DescribeDibInfo(info);
    // The header size is tested first so that the subtraction cannot wrap: with size 1000 and
    // headerBytes 1100 the test ends before 1000 - 1100 is computed.
    if (!layout || layout->headerBytes > size || layout->imageBytes > size - layout->headerBytes) return nullptr;
    return FromPackedDib(info, data + layout->headerBytes, *layout, dibSection);
}

HBITMAP FromFile(LPCWSTR path, bool dibSection) {
    std::ifstream in(platform::WideToUtf8(path), std::ios::binary);
    if (!in) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    constexpr std::size_t kMaxFile = 256u << 20;
    std::vector<BYTE> file;
    in.seekg(0, std::ios::end);
    const std::streamoff length = in.tellg();
    // tellg gives -1 on failure. The cap of 256 MiB is applied before the buffer is allocated.
    if (length < 0 || static_cast<std::size_t>(length) > kMaxFile) return nullptr;
    in.seekg(0);
    file.resize(static_cast<std::size_t>(length));
    if (!in.read(reinterpret_cast<char*>(file.data()), length)) return nullptr;

    // The file header, the info header, masks and colours, and the rows must all lie in the file.
    const auto bmp = platform::ParseBmp(file.data(), file.size());
    if (!bmp) return nullptr;
    // The pixels are copied into the new surface during this call, so the file buffer may go when
    // the function returns.
    return FromPackedDib(bmp->Info(), bmp->Bits(), bmp->layout, dibSection);
}

}  // namespace

HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name) { return FromResource(instance, name, false); }

HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
    // Scaling is not offered, so any requested size other than 0 by 0 is refused, as are types
    // other than bitmaps.
    if (type != IMAGE_BITMAP || !name || cx != 0 || cy != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const bool dibSection = (flags & LR_CREATEDIBSECTION) != 0;
    // With this flag the name is a file path; otherwise it names a resource in the instance.
    if (flags & LR_LOADFROMFILE) return FromFile(name, dibSection);
    return FromResource(instance, name, dibSection);
}
