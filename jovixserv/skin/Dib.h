// A device-independent bitmap in the packed layout of a BMP file (info header, colour
// table, pixel rows): loaded from the program's RT_BITMAP resources, drawn stretched,
// turned into a device bitmap, and cut into a window region by a key colour. UI thread only.
#pragma once

#include <memory>

#include "platform/gdi/Gdi.h"
#include "platform/kernel/GlobalMemory.h"

class CArchive;

class CDib {
public:
    CDib();
    ~CDib();
    CDib(const CDib&) = delete;
    CDib& operator=(const CDib&) = delete;

    // Attaches RT_BITMAP resource `id` of the program; false (and empty) when there is none.
    bool LoadFromResource(WORD id);
    // Frees the previous contents and takes `info` (header, colour table, rows in one block).
    // ownInfo false borrows it; otherwise it is freed with the object, through `global`
    // (unlocked and freed) when one is given, else as an array of bytes.
    bool Attach(BITMAPINFO* info, bool ownInfo, HGLOBAL global);
    // (width, height) of the picture, both positive whichever way its rows are stored.
    SIZE GetSize() const;
    bool Draw(HDC dc, int x, int y, int width, int height);
    bool Draw(HDC dc, int x, int y, int width, int height, int srcX, int srcY, int srcWidth, int srcHeight);
    bool MakePalette();
    // A device bitmap of the picture (the caller deletes it); null when there is no image.
    HBITMAP CreateBitmap(HDC dc);
    // The region of every pixel whose colour is not within `tolerance` above `key`, channel
    // by channel (the caller owns it); null when empty or when a drawing object cannot be made.
    HRGN CreateRegion(COLORREF key, COLORREF tolerance);
    // Stores or loads the picture as a BMP file. Loading checks every header field against
    // the data before it allocates anything; it takes the longer info headers of newer files
    // (108 and 124 bytes) and run-length compressed rows (BI_RLE8, BI_RLE4), and keeps the
    // picture as a 40-byte header, masks, colour table and uncompressed rows.
    bool Serialize(CArchive& archive);
    void Free();

    const BITMAPINFO* Info() const { return m_info; }
    const BYTE* Bits() const { return m_bits; }
    DWORD ImageSize() const { return m_imageSize; }
    int ColorCount() const { return m_colorCount; }
    HPALETTE Palette() const { return m_palette; }

private:
    enum InfoOwnership { kBorrowed = 0, kAllocated = 1, kGlobal = 2 };

    void ComputeLayout();
    bool Load(CArchive& archive);
    bool Store(CArchive& archive);

    RGBQUAD* m_colors = nullptr;
    BYTE* m_bits = nullptr;
    BITMAPINFO* m_info = nullptr;
    HGLOBAL m_global = nullptr;
    int m_infoOwnership = kBorrowed;
    int m_bitsOwned = 0;
    DWORD m_imageSize = 0;
    int m_colorCount = 0;
    HPALETTE m_palette = nullptr;
    std::unique_ptr<BYTE[]> m_ownedInfo;
    std::unique_ptr<BYTE[]> m_ownedBits;
};
