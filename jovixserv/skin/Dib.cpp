/*
 * Holds one bitmap as an info block, a colour table and pixel rows, and draws it, copies it to a
 * device bitmap, cuts a region from it or saves it as a BMP file. A picture comes in either as a
 * packed block that is attached or from an archive; both ways free the old picture first, derive
 * the colour count and image size from the header, then build the palette. They differ in where
 * the rows lie: right behind the table in an attached block, in an allocation of their own after a
 * load. Free acts on the recorded ownership and returns every field to empty.
 */
#include "jovixserv/skin/Dib.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "jovixserv/common/TracePoint.h"
#include "jovixserv/skin/Archive.h"
#include "platform/gdi/Dib.h"
#include "platform/gdi/DibRle.h"
#include "platform/resource/Resource.h"

namespace {

// The rectangle buffer starts with room for this many and grows by as many again when full.
constexpr int kRectsPerStep = 100;
// A multiple of the step: after 20 steps the buffer holds exactly 2000 rectangles, which are
// turned into a region before it would have to grow again.
constexpr DWORD kRectsPerFlush = 2000;

// The messages of a failed load or store. They go to the log until the window layer
// offers message boxes.
void ShowMessage(const wchar_t* text) { LogError(TRACE_POINT(), E_FAIL, L"%ls", text); }

// Adds the rectangles gathered in `buffer` to `result` and empties the buffer.
bool Flush(std::vector<BYTE>& buffer, HRGN& result) {
    // The buffer is a region header with the rectangles behind it. It may be longer than the part
    // in use, as nCount tells how many rectangles are valid.
    auto* data = reinterpret_cast<RGNDATA*>(buffer.data());
    HRGN piece = ExtCreateRegion(nullptr, static_cast<DWORD>(buffer.size()), data);
    if (!piece) return false;
    // The first piece becomes the result itself; later ones are merged into it and then deleted.
    if (result) {
        CombineRgn(result, result, piece, RGN_OR);
        DeleteObject(piece);
    } else {
        result = piece;
    }
    data->rdh.nCount = 0;
    // Bounds turned inside out, so that the min and max taken with the next rectangle set all four
    // sides.
    data->rdh.rcBound = {INT32_MAX, INT32_MAX, 0, 0};
    return true;
}

}  // namespace

CDib::CDib() = default;

CDib::~CDib() { Free(); }

bool CDib::LoadFromResource(WORD id) {
    HRSRC resource = FindResource(nullptr, MAKEINTRESOURCE(id), RT_BITMAP);
    auto* info = resource ? static_cast<BITMAPINFO*>(LockResource(LoadResource(nullptr, resource))) : nullptr;
    if (!info) {
        Free();
        return false;
    }
    // Resource memory belongs to the loaded module, so it is borrowed and Free leaves it alone.
    return Attach(info, false, nullptr);
}

// Derives the colour count, image size and table address from the header in m_info. Placing m_bits
// is left to the callers, because only an attached block has its rows behind the table.
void CDib::ComputeLayout() {
    const BITMAPINFOHEADER& h = m_info->bmiHeader;
    switch (h.biBitCount) {
        case 1: m_colorCount = 2; break;
        case 4: m_colorCount = 16; break;
        case 8: m_colorCount = 256; break;
        case 16: case 24: case 32: m_colorCount = 0; break;
        default: break;  // any other bit count keeps the previous value
    }
    // A count given by the header wins over the one implied by the depth: an 8-bit picture may
    // have a table of just 20 colours.
    if (h.biClrUsed) m_colorCount = static_cast<int>(h.biClrUsed);
    if (h.biSizeImage) {
        m_imageSize = h.biSizeImage;
    } else {
        const LONG height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
        // Rows are padded to whole 32-bit words. A 24-bit picture 5 pixels wide needs 120 bits,
        // and (120 + 31) / 32 * 4 gives 16 bytes a row.
        m_imageSize = static_cast<DWORD>((static_cast<DWORD>(h.biBitCount) * h.biWidth + 31) / 32 * 4 * height);
    }
    m_colors = reinterpret_cast<RGBQUAD*>(reinterpret_cast<BYTE*>(m_info) + sizeof(BITMAPINFOHEADER));
}

bool CDib::Attach(BITMAPINFO* info, bool ownInfo, HGLOBAL global) {
    // Free resets the handle and ownership too, so it must run before they are recorded. `info`
    // must not point into the block held so far, which may be released here.
    Free();
    m_global = global;
    // A borrowed block stays borrowed even if a handle comes with it, and Free then does not touch
    // that handle.
    m_infoOwnership = !ownInfo ? kBorrowed : global ? kGlobal : kAllocated;
    m_info = info;
    ComputeLayout();
    // Needs the results of ComputeLayout: with 256 colours of 4 bytes the rows start 40 + 1024 =
    // 1064 bytes into the block.
    m_bits = reinterpret_cast<BYTE*>(m_colors + m_colorCount);
    MakePalette();
    return true;
}

// A top-down bitmap has a negative biHeight; its size is still positive.
SIZE CDib::GetSize() const {
    if (!m_info) return {0, 0};
    const LONG height = m_info->bmiHeader.biHeight;
    return {m_info->bmiHeader.biWidth, height < 0 ? -height : height};
}

bool CDib::Draw(HDC dc, int x, int y, int width, int height) {
    if (!m_info) return false;
    const SIZE size = GetSize();
    return Draw(dc, x, y, width, height, 0, 0, size.cx, size.cy);
}

// The result tells whether there is a picture, not how the drawing went.
bool CDib::Draw(HDC dc, int x, int y, int width, int height, int srcX, int srcY, int srcWidth, int srcHeight) {
    if (!m_info) return false;
    if (m_palette) SelectPalette(dc, m_palette, TRUE);
    StretchDIBits(dc, x, y, width, height, srcX, srcY, srcWidth, srcHeight, m_bits, m_info, DIB_RGB_COLORS, SRCCOPY);
    return true;
}

// Replaces the palette with one made from the colour table. False for a picture without a table,
// which Attach and Load ignore because such a picture needs no palette.
bool CDib::MakePalette() {
    if (m_colorCount == 0) return false;
    if (m_palette) {
        DeleteObject(m_palette);
        m_palette = nullptr;
    }
    std::vector<BYTE> buffer(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * static_cast<std::size_t>(m_colorCount));
    auto* palette = reinterpret_cast<LOGPALETTE*>(buffer.data());
    palette->palVersion = 0x300;
    palette->palNumEntries = static_cast<WORD>(m_colorCount);
    for (int i = 0; i < m_colorCount; ++i) {
        // An RGBQUAD starts with blue and a PALETTEENTRY with red, so the channels are copied by
        // name instead of as a block.
        palette->palPalEntry[i] = {m_colors[i].rgbRed, m_colors[i].rgbGreen, m_colors[i].rgbBlue, 0};
    }
    m_palette = CreatePalette(palette);
    return m_palette != nullptr;
}

HBITMAP CDib::CreateBitmap(HDC dc) {
    if (m_imageSize == 0 || !m_info) return nullptr;
    return CreateDIBitmap(dc, &m_info->bmiHeader, CBM_INIT, m_bits, m_info, DIB_RGB_COLORS);
}

// Copies the picture into a 32-bit section, scans it for runs of pixels outside the key range, and
// gathers each run as a rectangle one pixel high. Flush turns the gathered rectangles into regions
// and joins them.
HRGN CDib::CreateRegion(COLORREF key, COLORREF tolerance) {
    if (!m_info) return nullptr;
    // A device context compatible with the screen.
    HDC screen = CreateCompatibleDC(nullptr);
    HBITMAP device = CreateBitmap(screen);
    if (!device) {
        DeleteDC(screen);
        return nullptr;
    }
    const LONG width = m_info->bmiHeader.biWidth;
    const LONG height = m_info->bmiHeader.biHeight < 0 ? -m_info->bmiHeader.biHeight : m_info->bmiHeader.biHeight;

    HRGN result = nullptr;
    HDC memory = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    // A positive height makes the section bottom-up, which the row walk below relies on. With 32
    // bits a pixel the scan can step by 4 bytes whatever depth the source has.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits32 = nullptr;
    HBITMAP section = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits32, nullptr, 0);
    if (section) {
        HGDIOBJ oldSection = SelectObject(memory, section);
        HDC source = CreateCompatibleDC(memory);
        HGDIOBJ oldDevice = SelectObject(source, device);
        BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY);
        // GDI does not delete a bitmap that is still selected, so `device` is taken out here for
        // the DeleteObject at the end.
        SelectObject(source, oldDevice);
        DeleteDC(source);

        BITMAP bm{};
        GetObject(section, sizeof(bm), &bm);
        const LONG stride = (bm.bmWidthBytes + 3) & ~3;

        std::vector<BYTE> buffer(sizeof(RGNDATAHEADER) + sizeof(RECT) * kRectsPerStep);
        reinterpret_cast<RGNDATA*>(buffer.data())->rdh = {sizeof(RGNDATAHEADER), RDH_RECTANGLES, 0, 0,
                                                            {INT32_MAX, INT32_MAX, 0, 0}};
        // Per channel of the key (red, green, blue), the range of values that count as key.
        BYTE low[3];
        BYTE high[3];
        for (int k = 0; k < 3; ++k) {
            // Channel k sits in bits 8k to 8k + 7 of a COLORREF. A key value of 0xF8 with a
            // tolerance of 0x10 gives the range 0xF8 to 0xFF, since the sum 264 is capped at 255.
            low[k] = static_cast<BYTE>(key >> (8 * k));
            high[k] = static_cast<BYTE>(std::min(255, low[k] + static_cast<int>(static_cast<BYTE>(tolerance >> (8 * k)))));
        }
        // A pixel word holds blue in its low byte and red in its third, the reverse of a COLORREF.
        auto transparent = [&](const BYTE* p) {
            return p[2] >= low[0] && p[2] <= high[0] && p[1] >= low[1] && p[1] <= high[1] && p[0] >= low[2] &&
                   p[0] <= high[2];
        };
        bool ok = true;
        // Rows are stored bottom-up: the top row of the picture is the last one stored.
        const BYTE* row = static_cast<const BYTE*>(bits32) + static_cast<std::size_t>(height - 1) * stride;
        for (LONG y = 0; y < height && ok; ++y, row -= stride) {
            for (LONG x = 0; x < width; ++x) {
                const LONG x0 = x;
                while (x < width && !transparent(row + 4 * x)) ++x;
                // The run covers x0 up to but not including x. If pixels 3 to 5 are outside the
                // key, the rectangle is {3, y, 6, y + 1}; the loop may then step over pixel 6,
                // known to be key coloured or past the edge.
                if (x == x0) continue;
                auto* data = reinterpret_cast<RGNDATA*>(buffer.data());
                if (data->rdh.nCount >= (buffer.size() - sizeof(RGNDATAHEADER)) / sizeof(RECT)) {
                    buffer.resize(buffer.size() + sizeof(RECT) * kRectsPerStep);
                    // Resizing may have moved the buffer, so the old pointer is no longer valid.
                    data = reinterpret_cast<RGNDATA*>(buffer.data());
                }
                RECT* rects = reinterpret_cast<RECT*>(data->Buffer);
                rects[data->rdh.nCount++] = {x0, y, x, y + 1};
                RECT& bounds = data->rdh.rcBound;
                bounds.left = std::min(bounds.left, x0);
                bounds.top = std::min(bounds.top, y);
                bounds.right = std::max(bounds.right, x);
                bounds.bottom = std::max(bounds.bottom, y + 1);
                if (data->rdh.nCount == kRectsPerFlush) ok = Flush(buffer, result);
            }
        }
        if (ok) ok = Flush(buffer, result);
        // A region that lacks one of its pieces is dropped, so the caller gets either the complete
        // region or null.
        if (!ok && result) {
            DeleteObject(result);
            result = nullptr;
        }
        SelectObject(memory, oldSection);
        DeleteObject(section);
    }
    DeleteDC(memory);
    DeleteObject(device);
    DeleteDC(screen);
    return result;
}

// Archive exceptions end here and become a log entry and false. A failed load leaves the object
// empty; a failed store leaves the picture as it was.
bool CDib::Serialize(CArchive& archive) {
    try {
        return archive.IsStoring() ? Store(archive) : Load(archive);
    } catch (const CArchiveException&) {
        if (archive.IsStoring()) {
            ShowMessage(L"write error");
        } else {
            Free();
            ShowMessage(L"Read error 1");
        }
        return false;
    }
}

bool CDib::Store(CArchive& archive) {
    if (!m_info) return false;
    const DWORD table = 4 * static_cast<DWORD>(m_colorCount);
    // The rows start behind 14 + 40 header bytes and the table: at 54 + 1024 = 1078 for 256
    // colours.
    BITMAPFILEHEADER file{0x4D42, 14 + 40 + table + m_imageSize, 0, 0, 54 + table};
    archive.Write(&file, sizeof(file));
    archive.Write(m_info, sizeof(BITMAPINFOHEADER) + table);
    archive.Write(m_bits, m_imageSize);
    return true;
}

bool CDib::Load(CArchive& archive) {
    Free();
    BITMAPFILEHEADER file{};
    if (archive.Read(&file, sizeof(file)) < sizeof(file)) {
        ShowMessage(L"read error 1");
        return false;
    }
    if (file.bfType != 0x4D42) {
        ShowMessage(L"Invalid bitmap file");
        return false;
    }
    // Every size comes from the file: check it against the data before allocating.
    const std::optional<ULONGLONG> left = archive.BytesLeft();
    // Limits the info part to 2048 bytes, so that a wild bfOffBits cannot ask for a huge buffer
    // even when the stream cannot tell its length.
    constexpr DWORD kMaxInfo = 1024 + 256 * sizeof(RGBQUAD);
    // The first test, at least 54, has to come first: it keeps the unsigned subtractions after it
    // from wrapping round.
    if (file.bfOffBits < sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) ||
        file.bfOffBits - sizeof(BITMAPFILEHEADER) > kMaxInfo || (left && file.bfOffBits - 14 > *left)) {
        ShowMessage(L"Invalid bitmap file");
        return false;
    }
    const DWORD infoSize = file.bfOffBits - sizeof(BITMAPFILEHEADER);
    std::vector<BYTE> info(infoSize);
    // Reads up to the start of the rows, including a gap behind the table, so the stream then
    // stands at the first row.
    if (archive.Read(info.data(), infoSize) < infoSize) {
        ShowMessage(L"Read error 1");
        return false;
    }
    BITMAPINFOHEADER header{};
    std::memcpy(&header, info.data(), sizeof(header));
    const bool rle = platform::IsRleDib(header);
    const std::optional<platform::DibLayout> layout = rle ? platform::DescribeRleDib(header) : platform::DescribeDib(header);
    // The header, masks and colour table must lie in what was read; the stored image size
    // (when given) must cover the rows that drawing reads, and compressed rows need it.
    if (!layout || layout->headerBytes > infoSize || (rle && header.biSizeImage == 0) ||
        (!rle && header.biSizeImage != 0 && header.biSizeImage < layout->imageBytes)) {
        ShowMessage(L"Invalid bitmap file");
        return false;
    }
    const DWORD storedSize = header.biSizeImage ? header.biSizeImage : static_cast<DWORD>(layout->imageBytes);
    // Asked again because the position has moved on. When the stream cannot tell, a short file
    // shows only in the read below.
    const std::optional<ULONGLONG> rest = archive.BytesLeft();
    if (rest && storedSize > *rest) {
        ShowMessage(L"Read error 1");
        return false;
    }
    std::unique_ptr<BYTE[]> stored(new BYTE[storedSize]());
    if (archive.Read(stored.get(), storedSize) < storedSize) {
        ShowMessage(L"Read error 1");
        return false;
    }
    std::unique_ptr<BYTE[]> bits;
    if (rle) {
        const std::vector<BYTE> rows = platform::UnpackRle(*layout, header.biCompression, stored.get(), storedSize);
        bits.reset(new BYTE[rows.size()]);
        std::memcpy(bits.get(), rows.data(), rows.size());
    } else {
        bits = std::move(stored);
    }

    // The bitmap is kept as this class holds every bitmap: a 40-byte info header (the
    // longer ones of newer files cut to it), the BI_BITFIELDS masks right behind it, the
    // colour table, and rows without compression.
    const std::size_t maskBytes = layout->compression == BI_BITFIELDS ? 3 * sizeof(DWORD) : 0;
    const std::size_t tableBytes = layout->colorCount * sizeof(RGBQUAD);
    std::unique_ptr<BYTE[]> ownInfo(new BYTE[sizeof(BITMAPINFOHEADER) + maskBytes + tableBytes]());
    header.biSize = sizeof(BITMAPINFOHEADER);
    // From here the header has to describe the unpacked rows: ComputeLayout takes biSizeImage as
    // it stands, and Store writes that many bytes from m_bits.
    if (rle) {
        header.biCompression = BI_RGB;
        header.biSizeImage = static_cast<DWORD>(layout->imageBytes);
    }
    std::memcpy(ownInfo.get(), &header, sizeof(header));
    // The masks follow a 40-byte header and sit at the same place inside the longer ones.
    if (maskBytes) std::memcpy(ownInfo.get() + sizeof(header), info.data() + sizeof(header), maskBytes);
    // The table is the last part of headerBytes, so counting back from there finds it behind a
    // header of any length.
    std::memcpy(ownInfo.get() + sizeof(header) + maskBytes, info.data() + layout->headerBytes - tableBytes, tableBytes);
    // The members are filled only now that the checks have passed; an earlier return leaves the
    // object as empty as Free made it.
    m_ownedInfo = std::move(ownInfo);
    m_ownedBits = std::move(bits);
    m_info = reinterpret_cast<BITMAPINFO*>(m_ownedInfo.get());
    m_infoOwnership = kAllocated;
    m_bitsOwned = 1;
    ComputeLayout();
    m_bits = m_ownedBits.get();
    MakePalette();
    return true;
}

void CDib::Free() {
    // After a load m_ownedInfo holds the block, and the reset below frees it. Only a block handed
    // to Attach is deleted by hand.
    if (m_infoOwnership == kAllocated) {
        // Either taken by Attach or allocated by a load.
        if (!m_ownedInfo) delete[] reinterpret_cast<BYTE*>(m_info);
    } else if (m_infoOwnership == kGlobal && m_global) {
        GlobalUnlock(m_global);
        GlobalFree(m_global);
    }
    m_ownedInfo.reset();
    m_ownedBits.reset();
    if (m_palette) DeleteObject(m_palette);
    // Back to the state of a new object, so a second Free or the destructor finds nothing to
    // release.
    m_colors = nullptr;
    m_bits = nullptr;
    m_info = nullptr;
    m_global = nullptr;
    m_infoOwnership = kBorrowed;
    m_bitsOwned = 0;
    m_imageSize = 0;
    m_colorCount = 0;
    m_palette = nullptr;
}
