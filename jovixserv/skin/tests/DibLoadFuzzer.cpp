// Arbitrary bytes through CDib's BMP loader, then drawn and cut into a region: every
// header field and the run-length compressed rows come from outside.
// Seeds: platform/gdi/tests/bmp_corpus/. Run with LSAN_OPTIONS=suppressions=cmake/lsan-suppressions.txt
// (scripts/fuzz does): fontconfig keeps some of its configuration unreachable.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "jovixserv/skin/Archive.h"
#include "jovixserv/skin/Dib.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::stringstream stream(std::string(reinterpret_cast<const char*>(data), size));
    CArchive archive(stream, CArchive::load);
    CDib dib;
    if (!dib.Serialize(archive)) return 0;
    const SIZE picture = dib.GetSize();
    if (static_cast<std::int64_t>(picture.cx) * picture.cy > (1 << 20)) return 0;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP target = CreateCompatibleBitmap(dc, 16, 16);
    HGDIOBJ old = SelectObject(dc, target);
    dib.Draw(dc, 0, 0, 16, 16);
    SelectObject(dc, old);
    DeleteObject(target);
    DeleteDC(dc);
    if (HRGN region = dib.CreateRegion(0xFF00FF, 0x101010)) DeleteObject(region);
    return 0;
}
