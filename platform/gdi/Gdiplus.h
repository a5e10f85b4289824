// The GDI+ subset: start-up, pictures decoded from PNG files, from PNG or BMP bytes in
// a stream, or taken from bitmaps,
// and drawing them scaled onto a device context or another picture. Pictures keep
// premultiplied 32-bit pixels; drawing composites them over the destination
// (source over), so a 32-bit DIB section cleared to 0 ends up holding premultiplied
// pixels ready for a per-pixel-alpha window. Scaling samples the nearest pixel with
// InterpolationModeNearestNeighbor and blends the four nearest (bilinear) otherwise.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/gdi/GdiTypes.h"

namespace platform {
class Surface;
}
struct IStream;  // platform/com/Stream.h

namespace Gdiplus {

using REAL = float;
using ARGB = DWORD;
using PixelFormat = INT;
using GpStatus = int;

enum Status {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
};

enum Unit { UnitWorld = 0, UnitDisplay = 1, UnitPixel = 2, UnitPoint = 3, UnitInch = 4, UnitDocument = 5, UnitMillimeter = 6 };

enum SmoothingMode {
    SmoothingModeInvalid = -1,
    SmoothingModeDefault = 0,
    SmoothingModeHighSpeed = 1,
    SmoothingModeHighQuality = 2,
    SmoothingModeNone = 3,
    SmoothingModeAntiAlias = 4,
};

enum InterpolationMode {
    InterpolationModeInvalid = -1,
    InterpolationModeDefault = 0,
    InterpolationModeLowQuality = 1,
    InterpolationModeHighQuality = 2,
    InterpolationModeBilinear = 3,
    InterpolationModeBicubic = 4,
    InterpolationModeNearestNeighbor = 5,
    InterpolationModeHighQualityBilinear = 6,
    InterpolationModeHighQualityBicubic = 7,
};

enum PixelOffsetMode {
    PixelOffsetModeInvalid = -1,
    PixelOffsetModeDefault = 0,
    PixelOffsetModeHighSpeed = 1,
    PixelOffsetModeHighQuality = 2,
    PixelOffsetModeNone = 3,
    PixelOffsetModeHalf = 4,
};

constexpr PixelFormat PixelFormat24bppRGB = 0x00021808;
constexpr PixelFormat PixelFormat32bppRGB = 0x00022009;
constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;
constexpr PixelFormat PixelFormat32bppPARGB = 0x000E200B;

struct GdiplusStartupInput {
    std::uint32_t GdiplusVersion = 1;
    void* DebugEventCallback = nullptr;
    BOOL SuppressBackgroundThread = FALSE;
    BOOL SuppressExternalCodecs = FALSE;
};
struct GdiplusStartupOutput {
    void* NotificationHook = nullptr;
    void* NotificationUnhook = nullptr;
};

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output);
void GdiplusShutdown(ULONG_PTR token);

class Color {
public:
    Color() = default;
    Color(BYTE r, BYTE g, BYTE b) : m_argb(0xFF000000u | (static_cast<ARGB>(r) << 16) | (static_cast<ARGB>(g) << 8) | b) {}
    Color(BYTE a, BYTE r, BYTE g, BYTE b)
        : m_argb((static_cast<ARGB>(a) << 24) | (static_cast<ARGB>(r) << 16) | (static_cast<ARGB>(g) << 8) | b) {}
    explicit Color(ARGB argb) : m_argb(argb) {}
    ARGB GetValue() const { return m_argb; }
    BYTE GetA() const { return static_cast<BYTE>(m_argb >> 24); }
    BYTE GetR() const { return static_cast<BYTE>(m_argb >> 16); }
    BYTE GetG() const { return static_cast<BYTE>(m_argb >> 8); }
    BYTE GetB() const { return static_cast<BYTE>(m_argb); }

private:
    ARGB m_argb = 0xFF000000u;
};

class Image {
public:
    virtual ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // A picture decoded from a PNG file; check GetLastStatus.
    static Image* FromFile(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE);
    // A picture decoded from the PNG or BMP bytes from the stream's position to its end
    // (at most 256 MiB); the stream is left after them. Check GetLastStatus.
    static Image* FromStream(IStream* stream, BOOL useEmbeddedColorManagement = FALSE);

    UINT GetWidth() const;
    UINT GetHeight() const;
    Status GetLastStatus() const { return m_status; }

    // The premultiplied pixels (for the drawing area); null when the picture did not load.
    const std::shared_ptr<platform::Surface>& Pixels() const { return m_pixels; }

protected:
    Image() = default;
    void Set(std::shared_ptr<platform::Surface> pixels, Status failure);

    std::shared_ptr<platform::Surface> m_pixels;
    Status m_status = Ok;
};

class Bitmap : public Image {
public:
    Bitmap(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE);
    Bitmap(IStream* stream, BOOL useEmbeddedColorManagement = FALSE);
    // A copy of the bitmap's pixels, opaque (the palette is not used).
    Bitmap(HBITMAP bitmap, HPALETTE palette);
    // A transparent picture of that size.
    Bitmap(INT width, INT height, PixelFormat format = PixelFormat32bppARGB);

    static Bitmap* FromFile(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE);
    static Bitmap* FromStream(IStream* stream, BOOL useEmbeddedColorManagement = FALSE);
    static Bitmap* FromHBITMAP(HBITMAP bitmap, HPALETTE palette);

    // The pixel, not premultiplied.
    Status GetPixel(INT x, INT y, Color* color) const;
};

class Graphics {
public:
    explicit Graphics(HDC hdc);
    explicit Graphics(Image* image);
    ~Graphics();
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    static Graphics* FromHDC(HDC hdc) { return new Graphics(hdc); }
    static Graphics* FromImage(Image* image) { return new Graphics(image); }

    Status SetPageScale(REAL scale);
    Status SetPageUnit(Unit unit);
    Status SetSmoothingMode(SmoothingMode mode);
    Status SetInterpolationMode(InterpolationMode mode);
    Status SetPixelOffsetMode(PixelOffsetMode mode);
    REAL GetPageScale() const { return m_pageScale; }
    Unit GetPageUnit() const { return m_pageUnit; }
    InterpolationMode GetInterpolationMode() const { return m_interpolation; }

    Status Clear(const Color& color);
    Status DrawImage(Image* image, INT x, INT y);
    Status DrawImage(Image* image, INT x, INT y, INT width, INT height);
    Status DrawImage(Image* image, REAL x, REAL y, REAL width, REAL height);
    Status GetLastStatus() const { return m_status; }

private:
    Status Draw(Image* image, double x, double y, double width, double height);
    void DrawBilinear(const platform::Surface& source, double left, double top, double scaleX, double scaleY, RECT dest,
                      POINT origin, bool mirrorX, bool mirrorY);

    HDC m_hdc = nullptr;
    Image* m_image = nullptr;
    REAL m_pageScale = 1.0f;
    Unit m_pageUnit = UnitDisplay;
    SmoothingMode m_smoothing = SmoothingModeDefault;
    InterpolationMode m_interpolation = InterpolationModeDefault;
    PixelOffsetMode m_pixelOffset = PixelOffsetModeDefault;
    Status m_status = Ok;
};

}  // namespace Gdiplus
