/*
 * Runs a frameless dialog as a pair of windows: the dialog itself, clipped to a region and
 * colour-keyed, and a background window that receives the composed PNG images. Parts and images
 * are added first; OnInitDialog then makes the background, and from there WindowProc routes
 * sizing, moving, erasing, mouse and activation messages. A resize lays out images and parts by
 * their anchors and then rebuilds the region, while an erase composes the images again and pushes
 * them to the background. The dialogs share one static list of z-order links, replayed on
 * activation and position changes. Teardown runs on WM_DESTROY, and the destructor releases
 * whatever is left.
 */
#include "jovixserv/skin/SkinBaseDialog.h"

#include <algorithm>
#include <cstring>

#include "jovixserv/skin/SkinBackgroundDlg.h"
#include "jovixserv/skin/SkinBaseButton.h"
#include "jovixserv/skin/SkinBkPart.h"
#include "jovixserv/skin/SkinPartSet.h"
#include "jovixserv/skin/StickyDragManager.h"
#include "platform/gdi/Png.h"
#include "platform/kernel/GlobalMemory.h"
#include "platform/kernel/Text.h"
#include "platform/resource/Resource.h"

namespace {

// WM_ERASEBKGND fills the client area with this colour and OnInitDialog makes it transparent
// through LWA_COLORKEY, so the background window shows wherever nothing else is painted. Artwork
// drawn in the dialog in exactly this colour turns transparent too.
constexpr COLORREF kKeyColour = RGB(255, 0, 255);
// An image 30 pixels or less in width or height can't be hit at all. A 100 x 40 image at (0, 0) is
// hit for x from 15 to 84 and y from 15 to 24.
constexpr int kImageMargin = 15;

LONG Width(const RECT& r) { return r.right - r.left; }
LONG Height(const RECT& r) { return r.bottom - r.top; }

// A GDI+ picture decoded from PNG bytes in memory.
class DecodedPng : public Gdiplus::Image {
public:
    DecodedPng(const void* data, std::size_t size) { Set(platform::DecodePng(data, size), Gdiplus::UnknownImageFormat); }
};

// The list holds bare pointers and owns nothing, so a link has to be taken out before its object
// is freed; RestoreZOrder dereferences every entry. A function-local static is built on first use,
// whatever the order of other static objects.
std::vector<CSkinBaseDialog::CZOrderLink*>& Links() {
    static std::vector<CSkinBaseDialog::CZOrderLink*> links;
    return links;
}

// Takes every link whose back window is `behind` out of the list.
void RemoveLinksBehind(const CWnd* behind) {
    // The comparison is by window, not by link, so links that other code registered for the same
    // back window go too. Left in, they would point at a window object about to be deleted.
    auto& links = Links();
    links.erase(std::remove_if(links.begin(), links.end(),
                               [&](const CSkinBaseDialog::CZOrderLink* link) { return link->behind == behind; }),
                links.end());
}

}  // namespace

// A 200 x 80 picture given {10, 20, -1, -1} ends at {10, 20, 210, 100}. Without the natural size
// flag each side is filled in separately, so {10, 20, -1, 60} keeps its bottom of 60. With no
// picture a -1 gives a width or height of 0.
void SkinPngImage::SetRect(RECT r) {
    const LONG width = image ? static_cast<LONG>(image->GetWidth()) : 0;
    const LONG height = image ? static_cast<LONG>(image->GetHeight()) : 0;
    if (naturalSize != 0 && image) {
        r.right = r.left + width;
        r.bottom = r.top + height;
    } else {
        if (r.right == -1) r.right = r.left + width;
        if (r.bottom == -1) r.bottom = r.top + height;
    }
    rect = r;
}

// m_drag is built from m_parts, which the class declares earlier and which therefore already
// exists here. Moving m_drag above it in the header would break that.
CSkinBaseDialog::CSkinBaseDialog(UINT templateId, CWnd* parent)
    : CDialog(templateId, parent), m_drag(m_parts, [this](SIZE size) { LayoutParts(size); }, true) {}

CSkinBaseDialog::~CSkinBaseDialog() {
    // The window goes first, while this object can still take its last messages.
    if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
    // The link must leave the static list before m_ownLink frees it. OnDestroyDialog removes links
    // only when there is a background, so a link made without one is still listed at this point.
    if (m_ownLink) RemoveZOrderLink(m_ownLink.get());
    if (m_background) RemoveLinksBehind(m_background.get());
    // The pictures go before the memory blocks that they were decoded from.
    m_images.clear();
    m_background.reset();
    m_parts.clear();
    FreePngMemory();
    StickyDragManager().Unregister(this);
}

void CSkinBaseDialog::FreePngMemory() {
    for (HGLOBAL memory : m_pngMemory) GlobalFree(memory);
    // Both OnDestroyDialog and the destructor come here; emptying the list keeps the second call
    // from freeing the same blocks again.
    m_pngMemory.clear();
}

int CSkinBaseDialog::AddBitmapPart(WORD bitmapId, RECT rect, int horizontalAnchor, int verticalAnchor, int hitKind,
                                   int useKey, COLORREF key) {
    auto part = std::make_unique<CSkinBkPart>(SKIN_PART_BITMAP, this);
    if (bitmapId != 0) part->m_image.LoadFromResource(bitmapId);
    part->m_useKey = useKey;
    part->m_key = key;
    // SetRect comes after the picture and the key flag are set because it reads both: with a key
    // the picture's size overrides the given right and bottom, without one only a -1 is replaced.
    part->SetRect(rect, false);
    return AddPart(std::move(part), horizontalAnchor, verticalAnchor, hitKind);
}

bool CSkinBaseDialog::AddPngImage(WORD id, RECT rect, int horizontalAnchor, int verticalAnchor, int hitKind,
                                  int naturalSize) {
    HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(id), L"PNG");
    if (resource == nullptr) return false;
    const DWORD size = SizeofResource(nullptr, resource);
    if (size == 0) return false;
    const void* bytes = LockResource(LoadResource(nullptr, resource));
    if (bytes == nullptr) return false;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
    if (memory == nullptr) return false;
    void* copy = GlobalLock(memory);
    if (copy == nullptr) {
        GlobalFree(memory);
        return false;
    }
    std::memcpy(copy, bytes, size);
    // From here m_pngMemory owns the block, so the early return for a picture that fails to decode
    // leaks nothing; FreePngMemory releases it with the rest.
    m_pngMemory.push_back(memory);
    auto picture = std::make_unique<DecodedPng>(copy, size);
    GlobalUnlock(memory);
    if (picture->GetLastStatus() != Gdiplus::Ok) return true;
    auto image = std::make_unique<SkinPngImage>();
    image->image = std::move(picture);
    image->hitKind = hitKind;
    image->naturalSize = naturalSize;
    image->horizontalAnchor = horizontalAnchor;
    image->verticalAnchor = verticalAnchor;
    // This has to follow the picture and naturalSize, since SetRect takes the size from them.
    image->SetRect(rect);
    m_images.push_back(std::move(image));
    return true;
}

int CSkinBaseDialog::AddWindowPart(CWnd* child, int horizontalAnchor, int verticalAnchor) {
    auto part = std::make_unique<CSkinBkPart>(SKIN_PART_WINDOW, this);
    // The part keeps no rectangle for a child; it reads and moves the child's real window. The
    // child object therefore has to stay alive for as long as the part is used.
    part->m_child = child;
    return AddPart(std::move(part), horizontalAnchor, verticalAnchor, 0);
}

int CSkinBaseDialog::AddControlPart(CSkinBaseButton* button, int horizontalAnchor, int verticalAnchor) {
    auto part = std::make_unique<CSkinOwnerDrawControl<CSkinBaseButton>>(button, this);
    // WS_EX_TRANSPARENT has the siblings beneath the button painted before it. The style can only
    // be set on an existing window, so a button registered before its Create call goes without it.
    if (button != nullptr && button->GetSafeHwnd() != nullptr)
        ::SetWindowLongPtrW(button->GetSafeHwnd(), GWL_EXSTYLE,
                            ::GetWindowLongPtrW(button->GetSafeHwnd(), GWL_EXSTYLE) | WS_EX_TRANSPARENT);
    return AddPart(std::move(part), horizontalAnchor, verticalAnchor, 0);
}

int CSkinBaseDialog::AddPart(std::unique_ptr<CSkinBkPart> part, int horizontalAnchor, int verticalAnchor,
                             int hitKind) {
    part->m_horizontalAnchor = horizontalAnchor;
    part->m_verticalAnchor = verticalAnchor;
    part->m_hitKind = hitKind;
    // The kind is read before the move below, after which `part` is null. Only a bitmap part
    // triggers the region rebuild here.
    const bool bitmap = part->m_kind == SKIN_PART_BITMAP;
    m_parts.push_back(std::move(part));
    if (bitmap) RebuildRegion(true, true);
    return static_cast<int>(m_parts.size()) - 1;
}

bool CSkinBaseDialog::AddSkinButton(CSkinBaseButton* button, WORD bitmapId, int x, int y, UINT id,
                                    int horizontalAnchor, int verticalAnchor, const char* tooltip) {
    if (button == nullptr) return false;
    // The strip is loaded first because the frame size, and with it the window size, comes from
    // it. The window is created before AddControlPart, which needs its handle; when Create fails,
    // no part is registered.
    button->Strip().LoadFromResource(bitmapId);
    const SIZE frame = button->GetFrameSize();
    if (!button->Create(L"Hint!", WS_CHILD | WS_VISIBLE | WS_TABSTOP, RECT{x, y, x + frame.cx, y + frame.cy}, this,
                        id))
        return false;
    AddControlPart(button, horizontalAnchor, verticalAnchor);
    if (tooltip != nullptr) {
        if (m_toolTip.GetSafeHwnd() == nullptr) m_toolTip.Create(this);
        if (m_toolTip.GetSafeHwnd() != nullptr) m_toolTip.AddTool(button, platform::Utf8ToWide(tooltip).c_str());
    }
    return true;
}

void CSkinBaseDialog::GetBitmapPartsRect(RECT* out) {
    if (out != nullptr) *out = skin_parts::BitmapPartsRect(m_hWnd, m_parts);
}

void CSkinBaseDialog::GetPngImagesRect(RECT* out) {
    if (out == nullptr) return;
    RECT united{};
    // UnionRect ignores empty rectangles, so starting from zero is harmless. {0, 0, 100, 50} and
    // {80, 40, 200, 120} give {0, 0, 200, 120}, and with the window at (300, 200) the result is
    // {300, 200, 500, 320}. The window's corner serves as the client origin because OnInitDialog
    // strips the caption and sizing frame.
    for (const auto& image : m_images) ::UnionRect(&united, &united, &image->rect);
    if (!::IsRectEmpty(&united) && m_hWnd != nullptr) {
        RECT window{};
        ::GetWindowRect(m_hWnd, &window);
        ::OffsetRect(&united, window.left, window.top);
    }
    *out = united;
}

void CSkinBaseDialog::RebuildRegion(bool fit, bool redraw) {
    skin_parts::RebuildRegion(m_hWnd, m_parts, fit, redraw);
}

// The pointer itself is stored, so the caller keeps the link alive until RemoveZOrderLink. An
// atEnd other than 0 or 1 adds nothing.
void CSkinBaseDialog::AddZOrderLink(CZOrderLink* link) {
    if (link == nullptr) return;
    if (link->atEnd == 0)
        Links().insert(Links().begin(), link);
    else if (link->atEnd == 1)
        Links().push_back(link);
}

void CSkinBaseDialog::RemoveZOrderLink(CZOrderLink* link) {
    auto& links = Links();
    // Takes out every entry for this link, and does nothing when the link isn't listed.
    links.erase(std::remove(links.begin(), links.end(), link), links.end());
}

std::vector<CSkinBaseDialog::CZOrderLink*> CSkinBaseDialog::ZOrderLinks() { return Links(); }

void CSkinBaseDialog::AlignTopLeft(HWND follower, HWND leader) {
    RECT lead{};
    RECT follow{};
    ::GetWindowRect(leader, &lead);
    ::GetWindowRect(follower, &follow);
    if (lead.left != follow.left || lead.top != follow.top)
        ::SetWindowPos(follower, nullptr, lead.left, lead.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CSkinBaseDialog::RestoreZOrder() {
    static bool restoring = false;  // the moves below come back here through the dialogs
    if (restoring) return;
    // Every path below has to reach the reset at the end; a return from inside the loop would
    // leave the flag set and stop all later z-order repairs.
    restoring = true;
    // The loop walks a copy, because SetWindowPos sends messages whose handlers may add or remove
    // links.
    const auto links = Links();
    // Going from the end to the front applies the first link last, so nothing placed later in the
    // pass disturbs it. That is the effect of adding a link with atEnd 0.
    for (auto it = links.rbegin(); it != links.rend(); ++it) {
        CZOrderLink* link = *it;
        // A link made by AddOwnZOrderLink while there is no background has a null back window and
        // is passed over here.
        if (link->behind == nullptr || link->front == nullptr) continue;
        HWND behind = link->behind->GetSafeHwnd();
        HWND front = link->front->GetSafeHwnd();
        if (behind == nullptr || !::IsWindow(behind) || front == nullptr || !::IsWindow(front)) continue;
        ::SetWindowPos(behind, front, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
    }
    restoring = false;
}

// The link copies the background pointer as it is now, so this belongs after OnInitDialog, which
// creates the background. A second call takes the old link out of the list before its object is
// replaced.
void CSkinBaseDialog::AddOwnZOrderLink(int atEnd) {
    if (m_ownLink) RemoveZOrderLink(m_ownLink.get());
    m_ownLink = std::make_unique<CZOrderLink>(CZOrderLink{m_background.get(), this, atEnd});
    AddZOrderLink(m_ownLink.get());
}

void CSkinBaseDialog::SetSticky(bool sticky) { StickyDragManager().SetSticky(this, sticky); }

void CSkinBaseDialog::SetStickyVisible(bool visible) { StickyDragManager().SetVisible(this, visible); }

BOOL CSkinBaseDialog::OnInitDialog() {
    ::SetWindowLongPtrW(m_hWnd, GWL_STYLE, ::GetWindowLongPtrW(m_hWnd, GWL_STYLE) & ~(WS_CAPTION | WS_THICKFRAME));
    RebuildRegion(false, true);
    CDialog::OnInitDialog();
    StickyDragManager().Register(this);
    StickyDragManager().SetVisible(this, true);
    RECT window{};
    ::GetWindowRect(m_hWnd, &window);
    // If creation fails, m_background stays null and the dialog works on without its PNG images;
    // the code that uses the background tests for this.
    auto background = std::make_unique<CSkinBackgroundDlg>();
    if (background->CreateEx(window, this)) {
        m_background = std::move(background);
        // A dialog that is still hidden keeps its background hidden too; WM_SHOWWINDOW shows both
        // later.
        if (!::IsWindowVisible(m_hWnd)) m_background->ShowWindow(SW_HIDE);
    }
    ::SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, ::GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE) | WS_EX_LAYERED);
    ::SetLayeredWindowAttributes(m_hWnd, kKeyColour, 255, LWA_COLORKEY);
    return TRUE;
}

BOOL CSkinBaseDialog::PreTranslateMessage(MSG* msg) {
    // Relaying doesn't consume the message, which still goes through the normal dialog handling
    // below.
    if (msg != nullptr && m_hWnd != nullptr && m_toolTip.GetSafeHwnd() != nullptr &&
        msg->message >= WM_MOUSEFIRST && msg->message <= WM_MOUSELAST &&
        (msg->hwnd == m_hWnd || ::IsChild(m_hWnd, msg->hwnd)))
        m_toolTip.RelayEvent(msg);
    return CDialog::PreTranslateMessage(msg);
}

void CSkinBaseDialog::OnOK() {
    // The background is a window of its own, so it is hidden first; otherwise the artwork could
    // stay on screen while the dialog closes.
    if (m_background && m_background->GetSafeHwnd() != nullptr) m_background->ShowWindow(SW_HIDE);
    CDialog::OnOK();
}

void CSkinBaseDialog::OnCancel() {
    if (m_background && m_background->GetSafeHwnd() != nullptr) m_background->ShowWindow(SW_HIDE);
    CDialog::OnCancel();
}

int CSkinBaseDialog::PartAt(POINT client) { return skin_parts::PartAt(m_parts, client); }

int CSkinBaseDialog::ImageAt(POINT client) const {
    for (std::size_t i = 0; i < m_images.size(); ++i) {
        RECT inner = m_images[i]->rect;
        ::InflateRect(&inner, -kImageMargin, -kImageMargin);
        if (::PtInRect(&inner, client)) return static_cast<int>(i);
    }
    return -1;
}

void CSkinBaseDialog::LayoutImages(SIZE size) {
    RECT images{};
    GetPngImagesRect(&images);
    // The change is measured against the images' present union, not against a stored old size.
    // With a union 400 wide and a window 450 wide, dx is 50: a stretched image gains 50 on its
    // right edge, a right-anchored one moves by 50 and the others stay put.
    const LONG dx = size.cx - Width(images);
    const LONG dy = size.cy - Height(images);
    if (m_images.empty() || (dx == 0 && dy == 0)) return;
    for (auto& image : m_images) {
        RECT r = image->rect;
        if (image->horizontalAnchor == SKIN_STRETCH) {
            r.right += dx;
        } else if (image->horizontalAnchor == SKIN_RIGHT) {
            r.left += dx;
            r.right += dx;
        }
        if (image->verticalAnchor == SKIN_STRETCH) {
            r.bottom += dy;
        } else if (image->verticalAnchor == SKIN_BOTTOM) {
            r.top += dy;
            r.bottom += dy;
        }
        // For an image with the natural size flag SetRect restores the picture's size, so a
        // stretch anchor has no effect on it.
        image->SetRect(r);
    }
}

void CSkinBaseDialog::LayoutParts(SIZE size) { skin_parts::LayoutByAnchors(m_hWnd, m_parts, size); }

void CSkinBaseDialog::OnSize(int width, int height) {
    // A minimised window reports 0 x 0; laying out for that would collapse the stretched images
    // and parts.
    if (width == 0 && height == 0) return;
    // Moving children and changing the region can send another WM_SIZE before this one is done;
    // the nested call returns here.
    if (m_inLayout) return;
    m_inLayout = true;
    RECT window{};
    ::GetWindowRect(m_hWnd, &window);
    // The layout works with the whole window's size. The width and height passed in serve only for
    // the zero test above.
    const SIZE size{Width(window), Height(window)};
    LayoutImages(size);
    LayoutParts(size);
    // The region is built from the parts, so it has to follow their layout.
    RebuildRegion(false, true);
    m_inLayout = false;
}

void CSkinBaseDialog::RenderBackground() {
    if (m_hWnd == nullptr || !::IsWindow(m_hWnd)) return;
    if (!m_background || m_background->GetSafeHwnd() == nullptr || !::IsWindow(m_background->GetSafeHwnd())) return;
    RECT united{};
    GetPngImagesRect(&united);
    const int width = Width(united);
    const int height = Height(united);
    // With no images the background keeps whatever it showed before.
    if (width <= 0 || height <= 0) return;
    HWND background = m_background->GetSafeHwnd();
    HDC screen = ::GetDC(background);
    HDC memory = ::CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = memory != nullptr ? ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    if (dib != nullptr && bits != nullptr) {
        m_background->m_layeredWidth = width;
        m_background->m_layeredHeight = height;
        HGDIOBJ old = ::SelectObject(memory, dib);
        // All-zero pixels are fully transparent, so places no image covers stay see-through. At 32
        // bits a row needs no padding: 400 x 300 takes 480000 bytes.
        std::memset(bits, 0, static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
        {
            // The inner block ends the Graphics object before UpdateLayeredWindow reads the
            // bitmap, so that no drawing is still pending.
            Gdiplus::Graphics graphics(memory);
            graphics.SetPageScale(1.0f);
            graphics.SetPageUnit(Gdiplus::UnitPixel);
            graphics.SetSmoothingMode(Gdiplus::SmoothingModeNone);
            graphics.SetInterpolationMode(Gdiplus::InterpolationModeNearestNeighbor);
            graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
            // Later images are drawn over earlier ones. They are placed at their client
            // coordinates in a bitmap only as large as their union, so the artwork has to begin at
            // (0, 0) to fit.
            for (const auto& image : m_images)
                graphics.DrawImage(image->image.get(), static_cast<INT>(image->rect.left),
                                   static_cast<INT>(image->rect.top), static_cast<INT>(Width(image->rect)),
                                   static_cast<INT>(Height(image->rect)));
        }
        RECT window{};
        ::GetWindowRect(m_hWnd, &window);
        // The update also places the background on the dialog's corner, whatever its position was
        // before.
        POINT destination{window.left, window.top};
        SIZE size{width, height};
        POINT source{0, 0};
        BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        ::UpdateLayeredWindow(background, screen, &destination, &size, memory, &source, 0, &blend, ULW_ALPHA);
        ::SelectObject(memory, old);
    }
    // The old bitmap is selected back above, since a bitmap can't be deleted while a device
    // context still holds it.
    if (dib != nullptr) ::DeleteObject(dib);
    if (memory != nullptr) ::DeleteDC(memory);
    ::ReleaseDC(background, screen);
}

LRESULT CSkinBaseDialog::OnMoving(RECT* rect) {
    if (rect == nullptr) return 0;
    CStickyDragManager& sticky = StickyDragManager();
    if (!sticky.IsVisible(this)) return CDialog::WindowProc(WM_MOVING, 0, reinterpret_cast<LPARAM>(rect));
    // SnapMoving gets the rectangle first, so that the glued windows and this one are moved to the
    // snapped place and not to the raw mouse position.
    sticky.SnapMoving(this, rect);
    if (sticky.IsSticky(this)) sticky.MoveGlued(this, rect);
    ::SetWindowPos(m_hWnd, nullptr, rect->left, rect->top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
}

void CSkinBaseDialog::OnNcLButtonDown(WPARAM hit) {
    // This runs before the default handler, which enters the system's move loop and returns only
    // when the drag is over.
    if (static_cast<LRESULT>(hit) == HTCAPTION) StickyDragManager().BeginDrag(this);
}

void CSkinBaseDialog::OnGetMinMaxInfo(MINMAXINFO* info) {
    if (info != nullptr) info->ptMinTrackSize = POINT{0, 0};
}

void CSkinBaseDialog::OnDestroyDialog() {
    if (m_background) {
        m_images.clear();
        // The links go before the window is destroyed: the messages of its destruction can lead to
        // RestoreZOrder, which would still use them.
        RemoveLinksBehind(m_background.get());
        m_background->DestroyWindow();
        m_background.reset();
    }
    m_parts.clear();
    FreePngMemory();
    StickyDragManager().SetVisible(this, false);
    StickyDragManager().Unregister(this);
}

LRESULT CSkinBaseDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SIZE: {
            // The base class handles the message first, so the layout works on a dialog that has
            // already taken its new size.
            const LRESULT result = CDialog::WindowProc(message, wParam, lParam);
            OnSize(LOWORD(lParam), HIWORD(lParam));
            return result;
        }
        case WM_MOVE: {
            const LRESULT result = CDialog::WindowProc(message, wParam, lParam);
            if (m_background && m_background->GetSafeHwnd() != nullptr)
                AlignTopLeft(m_background->GetSafeHwnd(), m_hWnd);
            return result;
        }
        case WM_ERASEBKGND: {
            RECT client{};
            ::GetClientRect(m_hWnd, &client);
            HBRUSH key = ::CreateSolidBrush(kKeyColour);
            ::FillRect(reinterpret_cast<HDC>(wParam), &client, key);
            ::DeleteObject(key);
            // Each erase renders the images again, so invalidating the dialog with erase is enough
            // to refresh them. The TRUE below keeps the default brush from painting over the key
            // colour.
            RenderBackground();
            return TRUE;
        }
        case WM_NCHITTEST:
        case WM_SETCURSOR:
        case WM_LBUTTONDOWN:
        case WM_MOUSEMOVE:
        case WM_LBUTTONUP:
            // A value from the drag helper means it dealt with the message, and that value is the
            // result. Otherwise the message takes the default path.
            if (const auto result = m_drag.OnMessage(m_hWnd, message, wParam, lParam)) return *result;
            break;
        case WM_GETMINMAXINFO: OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam)); return 0;
        case WM_SHOWWINDOW: {
            const LRESULT result = CDialog::WindowProc(message, wParam, lParam);
            // SW_SHOWNA shows the background without activating it, so the focus stays with the
            // dialog.
            if (m_background && m_background->GetSafeHwnd() != nullptr)
                m_background->ShowWindow(wParam != 0 ? SW_SHOWNA : SW_HIDE);
            StickyDragManager().SetVisible(this, wParam != 0);
            return result;
        }
        case WM_ENABLE:
            if (m_background && m_background->GetSafeHwnd() != nullptr)
                ::EnableWindow(m_background->GetSafeHwnd(), wParam != 0 ? TRUE : FALSE);
            break;
        case WM_CLOSE:
            StickyDragManager().SetVisible(this, false);
            StickyDragManager().Unregister(this);
            break;
        case WM_DESTROY: OnDestroyDialog(); break;
        case WM_ACTIVATE: RestoreZOrder(); break;
        case WM_WINDOWPOSCHANGING:
            // RestoreZOrder's own SetWindowPos calls send this message again; its static flag ends
            // that recursion.
            if (m_background) RestoreZOrder();
            break;
        case WM_WINDOWPOSCHANGED: {
            const LRESULT result = CDialog::WindowProc(message, wParam, lParam);
            RestoreZOrder();
            return result;
        }
        case WM_NCLBUTTONDOWN: OnNcLButtonDown(wParam); break;
        case WM_MOVING: return OnMoving(reinterpret_cast<RECT*>(lParam));
        case WM_SIZING: StickyDragManager().SnapSizing(this, reinterpret_cast<RECT*>(lParam)); return TRUE;
        default: break;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}
