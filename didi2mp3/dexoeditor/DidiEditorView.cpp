// The waveform view: data, painting, keys, zoom, playback and lyric timing. Region
// editing with the mouse is in DidiEditorViewRegions.cpp.
#include "didi2mp3/dexoeditor/DidiEditorView.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "didi2mp3/dexoeditor/Composition.h"
#include "didi2mp3/dexoeditor/EditorResources.h"
#include "didi2mp3/dexoeditor/LyricFrame.h"
#include "didi2mp3/dexoeditor/MusicFile.h"
#include "didi2mp3/dexoeditor/StatusUpdater.h"
#include "platform/afx/MemoryDC.h"
#include "platform/afx/PaintDC.h"
#include "platform/kernel/Text.h"

namespace {

// The zoom ladder, pixels per column.
constexpr std::array<float, 18> kZoomLevels{0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f,
                                            2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f, 10.0f};
// The index of 1.0f in kZoomLevels, where a new view starts; it must move with the ladder when a
// level below 1.0 is added or taken out.
constexpr int kZoomOne = 8;
constexpr LONG kScrollHeight = 300;

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kSilence = RGB(0x80, 0x80, 0x80);
constexpr COLORREF kMidLine = RGB(0, 0, 160);
constexpr COLORREF kWave = RGB(0, 0, 0);
constexpr COLORREF kGridLine = RGB(150, 150, 150);
constexpr COLORREF kLyricTint = RGB(255, 81, 81);
constexpr COLORREF kCursor = RGB(255, 100, 0);
constexpr COLORREF kLineCurrent = RGB(0, 0, 255);
constexpr COLORREF kLineAhead = RGB(200, 200, 200);
constexpr COLORREF kLineDone = RGB(120, 120, 120);
constexpr int kDashPeriod = 24;  // the dashed pen's pattern length

// Selects a GDI object for the life of the object.
class Selected {
public:
    // Declare this after the Owned object it selects: locals are destroyed in reverse order, so
    // the old object is back in the DC before the new one is deleted. GDI does not delete a pen or
    // brush that is still selected.
    Selected(HDC dc, HGDIOBJ object) : m_dc(dc), m_old(::SelectObject(dc, object)) {}
    ~Selected() { ::SelectObject(m_dc, m_old); }
    Selected(const Selected&) = delete;
    Selected& operator=(const Selected&) = delete;

private:
    HDC m_dc;
    HGDIOBJ m_old;
};

// An owned GDI object.
template <typename T>
class Owned {
public:
    // Takes over the handle and deletes it at the end of the scope. Stock objects and fonts that a
    // window reports do not belong in here, since others own them.
    explicit Owned(T object) : m_object(object) {}
    ~Owned() {
        if (m_object != nullptr) ::DeleteObject(m_object);
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    T get() const { return m_object; }

private:
    T m_object;
};

void FillSolid(HDC dc, const RECT& rect, COLORREF color) {
    Owned<HBRUSH> brush(::CreateSolidBrush(color));
    ::FillRect(dc, &rect, brush.get());
}

// WM_GETFONT gives null for a window that was never given a font; the stock GUI font stands in
// then. The caller does not own either font and must not delete it.
HFONT ViewFont(HWND hwnd) {
    auto font = reinterpret_cast<HFONT>(::SendMessageW(hwnd, WM_GETFONT, 0, 0));
    return font != nullptr ? font : static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
}

}  // namespace

CDidiEditorView::CDidiEditorView(IStatusUpdater* status) : m_status(status), m_zoomStep(kZoomOne) {}

CDidiEditorView::~CDidiEditorView() = default;

// The guard before work on the track. Besides the pointers it checks m_bytesPerColumn, which
// MoveCursor divides by.
bool CDidiEditorView::HasData() const {
    return m_levels != nullptr && m_model != nullptr && m_music != nullptr && m_bytesPerColumn > 0;
}

// Puts a loaded track into the view, replacing what it showed. The view takes over `levels`, one
// entry per column, but keeps only plain pointers to the model and the music file, so both must
// outlive their use here. With a null argument it returns false and the old data stays.
bool CDidiEditorView::SetData(CComposition* model, CMusicFile* music, std::unique_ptr<std::vector<DWORD>> levels,
                              int bpm) {
    if (model == nullptr || music == nullptr || levels == nullptr) return false;
    m_model = model;
    m_music = music;
    m_songLength = music->GetLengthSeconds();
    m_bpm = bpm;
    const int columns = static_cast<int>(levels->size());
    if (bpm > 0) {
        // A bar is four beats. At 120 bpm it lasts 60 / 120 * 4 = 2 seconds; with 6000 columns for
        // 180 seconds that is 66.67 columns, cut to 66.
        m_barLength = 60.0 / bpm * 4;
        m_barColumns = m_songLength > 0 ? static_cast<int>(columns / m_songLength * m_barLength) : 0;
    } else {
        // Without a tempo the whole song counts as one bar, so the grid below gets a single line,
        // at the first sound.
        m_barLength = m_songLength;
        m_barColumns = columns;
    }
    m_levels = std::move(levels);
    m_bytesPerColumn = static_cast<int>(music->GetBytesPerLevel());
    m_grid.clear();
    m_regions.clear();
    // Both point at view regions, and DrawRegion compares m_selected with the address of an
    // element of m_regions. They are cleared together with the list, or they would point at
    // elements that are gone.
    m_selected = m_hovered = nullptr;
    // The conversions from stream bytes to columns below divide by this value, so with 0 there is
    // no grid and there are no regions.
    if (m_bytesPerColumn > 0) {
        m_firstSoundColumn = static_cast<int>(music->GetFirstSound() / m_bytesPerColumn);
        m_lastSoundColumn = static_cast<int>(music->GetLastSound() / m_bytesPerColumn);
        m_freeLower = m_firstSoundColumn;
        m_freeUpper = m_lastSoundColumn;
        // A very short song can give a bar width of 0, and a loop stepping by 0 would not end.
        if (m_barColumns > 0) {
            for (int c = m_firstSoundColumn; c < columns; c += m_barColumns) m_grid.push_back(c);
        } else if (m_firstSoundColumn < columns) {
            m_grid.push_back(m_firstSoundColumn);  // without a bar width, the first sound alone
        }
        // The model keeps loops in stream bytes and the view in whole columns. The division drops
        // the remainder, so each region also carries the loop's unchanged byte key, which finds it
        // in the model again and starts its playback.
        std::vector<LoopRegion> loops;
        model->GetLoops(&loops);
        for (const LoopRegion& loop : loops)
            m_regions.push_back(ViewRegion{loop.key, static_cast<int>(loop.start / m_bytesPerColumn),
                                           static_cast<int>(loop.end / m_bytesPerColumn)});
    }
    model->GetSocial(m_facebook, sizeof m_facebook, m_mySpace, sizeof m_mySpace);
    model->GetLyrics(&m_lyrics);
    // SetData may run before the window exists; the scroll range and the repaint are left out
    // then.
    if (m_hWnd != nullptr) {
        SetScrollSizes(SIZE{static_cast<LONG>(static_cast<float>(columns) * m_zoom), kScrollHeight});
        ScrollToPosition(POINT{0, 0});
        InvalidateView(nullptr, true);
    }
    return true;
}

// Messages.

LRESULT CDidiEditorView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Mouse positions are signed: while the mouse is captured they can lie left of or above the
    // window, hence the casts to short. Only x gets the scroll offset; y stays a window
    // coordinate.
    const auto point = [this, lParam] {
        return POINT{static_cast<short>(LOWORD(lParam)) + GetScrollPosition().x, static_cast<short>(HIWORD(lParam))};
    };
    switch (message) {
        case WM_PAINT: OnPaint(); return 0;
        case WM_ERASEBKGND:
            // Once OnPaint has drawn a track it covers the whole client area from its buffer.
            // Erasing first would only make the window flicker.
            if (m_painted) return 1;
            break;
        case WM_KEYDOWN: OnKeyDown(wParam); return 0;
        case WM_CHAR: OnChar(wParam); return 0;
        case WM_MOUSEWHEEL:
            if (GET_WHEEL_DELTA_WPARAM(wParam) > 0)
                ZoomIn();
            else
                ZoomOut();
            return 0;
        case WM_TIMER:
            if (wParam == IDT_PLAYBACK_CURSOR) {
                OnCursorTimer();
                return 0;
            }
            break;
        case WM_HSCROLL:
        case WM_VSCROLL:
            // The lyric box stands still in the window while the picture scrolls beneath it, so
            // its place must be painted anew. The break then hands the message to CScrollView,
            // which does the scrolling.
            if (m_lyricBox.right > m_lyricBox.left) ::InvalidateRect(m_hWnd, &m_lyricBox, FALSE);
            break;
        case WM_LBUTTONDOWN:
            ::SetFocus(m_hWnd);
            if (HasData() && !InLyricMode()) OnLeftDown(point());
            return 0;
        case WM_MOUSEMOVE:
            // Unlike the button messages, moves are passed on in lyric mode too. The second
            // argument is true while Shift is up.
            if (HasData()) OnMouseMove(point(), (wParam & MK_SHIFT) == 0);
            return 0;
        case WM_LBUTTONUP:
            if (HasData() && !InLyricMode()) OnLeftUp(point(), (wParam & MK_SHIFT) == 0);
            return 0;
        case WM_RBUTTONDOWN: return 0;
        case WM_RBUTTONUP:
            if (HasData() && !InLyricMode()) OnRightUp(point());
            return 0;
        case WM_CAPTURECHANGED:
            // Windows sends this message after ReleaseCapture as well, not only when another
            // window takes the mouse. Code that ends a drag normally must therefore leave these
            // three modes before it releases the capture, or the drag is handled as lost.
            if (m_mouseMode == kDrawing || m_mouseMode == kDraggingEdge || m_mouseMode == kMoving) OnCaptureLost();
            return 0;
        case WM_SETCURSOR:
            // Returning TRUE keeps the default handling from setting the arrow again. Outside the
            // client area, and while idle, the base class chooses the cursor.
            if (LOWORD(lParam) == HTCLIENT && m_mouseMode != kIdle) {
                ::SetCursor(::LoadCursorW(nullptr, m_mouseMode == kDrawing ? IDC_IBEAM : IDC_SIZEWE));
                return TRUE;
            }
            break;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case ID_LOOP_DELETE: OnDeleteRegion(); return 0;
                case ID_LOOP_PLAY: OnPlayRegion(); return 0;
                case ID_LOOP_STOP: OnStopPlayback(); return 0;
                default: break;
            }
            break;
        case WM_DESTROY:
            // StopPlayback returns early when nothing is playing and then leaves the timer alone,
            // so the timer is also killed on its own here.
            StopPlayback();
            ::KillTimer(m_hWnd, IDT_PLAYBACK_CURSOR);
            break;
        default: break;
    }
    return CScrollView::WindowProc(message, wParam, lParam);
}

void CDidiEditorView::InvalidateView(const RECT* rect, bool erase) {
    if (m_hWnd != nullptr) ::InvalidateRect(m_hWnd, rect, erase ? TRUE : FALSE);
}

// Takes two x positions in the scrolled picture, in either order. A RECT excludes its right edge,
// hence the + 1: 120 and 100 with a scroll position of 50 invalidate the window pixels 50 to 70.
void CDidiEditorView::InvalidateColumns(int startX, int endX) {
    RECT client{};
    GetClientRect(&client);
    const int scrollX = GetScrollPosition().x;
    const RECT span{std::min(startX, endX) - scrollX, client.top, std::max(startX, endX) - scrollX + 1, client.bottom};
    InvalidateView(&span);
}

// Call this after a change of the lyric state, with the box as it was before. The new text may be
// wider, narrower or of another height, so the union of both boxes is repainted and nothing of the
// old one is left behind.
void CDidiEditorView::InvalidateLyricBox(const RECT& before) {
    const RECT after = ComputeLyricBox();
    RECT both{};
    ::UnionRect(&both, &before, &after);
    if (both.right > both.left) InvalidateView(&both);
}

// Painting.

void CDidiEditorView::SetMessage(const std::wstring& text) {
    // The text is seen only while no levels are loaded; once there is a track, OnPaint draws that
    // instead.
    m_message = text;
    if (GetSafeHwnd() != nullptr) Invalidate();
}

void CDidiEditorView::OnPaint() {
    CPaintDC paint(this);
    if (m_levels == nullptr) {
        // Nothing to show yet (loading, an unreadable file, a frame without a track): the window
        // colour, and what went wrong when something did.
        RECT client{};
        GetClientRect(&client);
        ::FillRect(paint, &client, ::GetSysColorBrush(COLOR_WINDOW));
        if (m_message.empty()) return;
        ::InflateRect(&client, -16, -16);
        const int mode = ::SetBkMode(paint, TRANSPARENT);
        ::DrawTextW(paint, m_message.c_str(), static_cast<int>(m_message.size()), &client,
                    DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
        ::SetBkMode(paint, mode);
        return;
    }
    m_painted = true;
    RECT client{};
    GetClientRect(&client);
    const int scrollX = GetScrollPosition().x;
    CMemoryDC buffer(paint, client);
    // Up to RestoreDC the window origin is shifted so that Draw can use positions in the whole
    // picture: at scroll position 500, x 620 lands on window pixel 120. After RestoreDC window
    // coordinates apply again, which is why the band and the cursor subtract scrollX themselves.
    const int saved = ::SaveDC(buffer);
    ::SetWindowOrgEx(buffer, client.left + scrollX, client.top, nullptr);
    // Direct pixel access bypasses the DC's shifted origin, so the origin travels along in the
    // struct. Without buffer bits the struct stays as it is and DrawWaveform looks at its null
    // pointer to draw through GDI.
    Pixels pixels;
    if (buffer.Bits() != nullptr)
        pixels = Pixels{buffer.Bits(), buffer.Stride(), client.right - client.left, client.bottom - client.top,
                        client.left + scrollX, client.top};
    Draw(buffer, pixels, client, scrollX);
    ::RestoreDC(buffer, saved);
    // The drag's inverted band and the cursor lie on the window between paints; they stay
    // on the new picture.
    if (m_bandDrawn) {
        const auto [from, to] = CurrentBand();
        InvertSpan(buffer, client, from - scrollX, to - scrollX);
    }
    // MoveCursor and EraseCursor hold this lock while they draw and change m_cursorX. Taking it
    // here keeps the line in the new picture in step with that value.
    std::lock_guard lock(m_cursorLock);
    if (m_cursorX >= 0) CursorLine(buffer, client, m_cursorX - scrollX);
}

// Draws with XOR: a second call with the same x and the same lyric box removes the line again.
// That is how the cursor moves without a repaint of the waveform.
void CDidiEditorView::CursorLine(HDC dc, const RECT& client, int x) const {
    Owned<HPEN> pen(::CreatePen(PS_SOLID, 1, kCursor));
    Selected selectPen(dc, pen.get());
    const int rop = ::SetROP2(dc, R2_XORPEN);
    // The line leaves out the lyric box, which it would otherwise strike through.
    const bool acrossBox =
        !m_lyrics.empty() && m_lyricBox.right > m_lyricBox.left && x >= m_lyricBox.left && x < m_lyricBox.right;
    ::MoveToEx(dc, x, client.top + 5, nullptr);
    if (acrossBox) {
        ::LineTo(dc, x, m_lyricBox.top);
        ::MoveToEx(dc, x, m_lyricBox.bottom, nullptr);
    }
    ::LineTo(dc, x, client.bottom);
    ::SetROP2(dc, rop);
}

// Paints the picture back to front: background, silence, waveform, grid, tint or regions, ruler,
// lyric box. The order matters, because the tints combine with what is already there. All x values
// are positions in the whole picture, with a margin of 10 pixels on both sides of the window.
void CDidiEditorView::Draw(HDC dc, const Pixels& pixels, const RECT& client, int scrollX) {
    const int top = client.top;
    const int bottom = client.bottom;
    const int left = scrollX - 10;
    const int right = scrollX + (client.right - client.left) + 10;
    const int columns = static_cast<int>(m_levels->size());
    FillSolid(dc, RECT{left, top, right, bottom}, kWhite);

    // Greys out what lies before the first and after the last sound. Equal columns, or a last
    // column of 0, mean there is no sounding stretch to set apart.
    if (m_firstSoundColumn != m_lastSoundColumn && m_lastSoundColumn != 0) {
        FillSolid(dc, RECT{std::max(0, left), top + 5, std::min(X(m_firstSoundColumn), right), bottom}, kSilence);
        FillSolid(dc, RECT{std::max(X(m_lastSoundColumn), left), top + 5, std::min(X(columns), right), bottom},
                  kSilence);
    }
    DrawWaveform(dc, pixels, left, right, top, bottom);

    {
        Owned<HPEN> pen(::CreatePen(PS_DOT, 1, kGridLine));
        Selected selectPen(dc, pen.get());
        // m_grid is ascending, as SetData fills it, so a binary search finds the first line in
        // sight and the loop can end at the first one past the right edge.
        auto it = std::lower_bound(m_grid.begin(), m_grid.end(), Column(std::max(0, left)));
        for (; it != m_grid.end() && X(*it) <= right; ++it) {
            ::MoveToEx(dc, X(*it), top + 6, nullptr);
            ::LineTo(dc, X(*it), bottom);
        }
    }

    // Lyric mode hides the regions and tints the whole sounding stretch. R2_MERGEPEN ORs the brush
    // into the picture: white stays white, the black waveform turns into the tint (255, 81, 81),
    // and grey 0x80 becomes 0xFF, 0xD1, 0xD1. With a null pen Rectangle comes out one pixel
    // smaller, hence the + 1 on the right and bottom.
    if (InLyricMode()) {
        Owned<HBRUSH> brush(::CreateSolidBrush(kLyricTint));
        Selected selectPen(dc, ::GetStockObject(NULL_PEN));
        Selected selectBrush(dc, brush.get());
        const int rop = ::SetROP2(dc, R2_MERGEPEN);
        ::Rectangle(dc, std::max(X(m_firstSoundColumn), left), top + 5, std::min(X(m_lastSoundColumn), right) + 1,
                    bottom + 1);
        ::SetROP2(dc, rop);
    } else {
        for (const ViewRegion& region : m_regions)
            if (X(region.end) >= left && X(region.start) <= right) DrawRegion(dc, region, top, bottom);
    }

    DrawRuler(dc, left, right);

    // Timing stamps the lines in order, so an end on the last line stands for all of them. In
    // lyric mode the flag is left alone, as the timing and preview code sets it there.
    if (!InLyricMode()) m_allTimed = LastLineHasEnd();
    if (LyricBoxShown()) {
        DrawLyricBox(dc, client, scrollX);
    } else {
        // An empty rectangle tells CursorLine and the scroll handling that there is no box to
        // spare or repaint.
        m_lyricBox = RECT{0, 0, 0, 0};
    }
}

// Draws the levels as one zigzag line about the middle, down and up at each pixel. The fast path
// writes straight into the paint buffer; without its bits GDI draws the same points.
void CDidiEditorView::DrawWaveform(HDC dc, const Pixels& pixels, int left, int right, int top, int bottom) {
    const int columns = static_cast<int>(m_levels->size());
    const int mid = (bottom - top) / 2;
    const int end = X(columns);
    {
        // Started on the pattern's period, so the dashes stay in place while scrolling.
        const int from = std::max(0, left - ((left % kDashPeriod) + kDashPeriod) % kDashPeriod);
        // With `left` at 100 the line starts at 96, a multiple of 24. The second addition and
        // remainder in the expression above are for a negative `left`, whose remainder is negative
        // in C++.
        Owned<HPEN> pen(::CreatePen(PS_DASH, 1, kMidLine));
        Selected selectPen(dc, pen.get());
        if (from < std::min(end, right)) {
            ::MoveToEx(dc, from, mid, nullptr);
            ::LineTo(dc, std::min(end, right), mid);
        }
    }
    if (columns < 2) return;
    // One column more on each side lets the line run in from beyond the edge instead of starting
    // inside the window. Column 0 is not drawn as a level, as the line starts from the middle
    // there.
    const int first = std::max(1, Column(std::max(0, left)) - 1);
    const int last = std::min(columns - 1, Column(std::max(0, right)) + 1);
    if (first > last) return;
    // The low 16 bits of a level are its amplitude. 32768 gives 150 pixels to each side of the
    // middle and 16384 gives 75, whatever the height of the window.
    const auto amplitude = [this](int k) {
        return static_cast<int>(static_cast<LONGLONG>((*m_levels)[static_cast<size_t>(k)] & 0xFFFF) * 150 / 32768);
    };
    std::vector<POINT> points;
    points.reserve(static_cast<size_t>(last - first + 2) * 2);
    if (first == 1)
        points.push_back(POINT{0, mid});
    else
        points.push_back(POINT{X(first - 1), mid - amplitude(first - 1)});
    // The inner loop moves `k` forward as well, so columns that share an x are used up together
    // and add one pair of points, not one pair each.
    for (int k = first; k <= last; ++k) {
        int a = amplitude(k);
        // Below one pixel a column, the columns of one pixel draw as their loudest.
        while (k < last && X(k + 1) == X(k)) a = std::max(a, amplitude(++k));
        points.push_back(POINT{X(k), mid + a});
        points.push_back(POINT{X(k), mid - a});
    }
    if (pixels.bits == nullptr) {
        Owned<HPEN> pen(::CreatePen(PS_SOLID, 1, kWave));
        Selected selectPen(dc, pen.get());
        ::Polyline(dc, points.data(), static_cast<int>(points.size()));
        return;
    }
    // The buffer's pixels directly: the same one-pixel line, each segment without its end point.
    const std::uint32_t black = 0;
    // The points may lie outside the window, through the margins and large amplitudes. GDI would
    // clip them; here the bounds check is what keeps a write inside the buffer. The stride counts
    // bytes, so the row is found before the cast to 32-bit pixels.
    const auto plot = [&pixels, black](LONG x, LONG y) {
        const LONG px = x - pixels.originX;
        const LONG py = y - pixels.originY;
        if (px < 0 || py < 0 || px >= pixels.width || py >= pixels.height) return;
        reinterpret_cast<std::uint32_t*>(pixels.bits + static_cast<size_t>(py) * pixels.stride)[px] = black;
    };
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const POINT a = points[i];
        const POINT b = points[i + 1];
        // Bresenham's line for all directions: dx is kept positive and dy negative, and `err`
        // decides whether x, y or both step. From (0,0) to (1,3) it starts at 1 - 3 = -2 and plots
        // (0,0), (0,1) and (1,2); the end point is left to the next segment.
        const LONG dx = std::abs(b.x - a.x);
        const LONG dy = -std::abs(b.y - a.y);
        const LONG sx = a.x < b.x ? 1 : -1;
        const LONG sy = a.y < b.y ? 1 : -1;
        LONG err = dx + dy;
        LONG x = a.x;
        LONG y = a.y;
        while (x != b.x || y != b.y) {
            plot(x, y);
            const LONG e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y += sy;
            }
        }
    }
}

// Selection is recognised by address, so `region` must be the element of m_regions itself; a copy
// would be drawn as not selected.
void CDidiEditorView::DrawRegion(HDC dc, const ViewRegion& region, int top, int bottom) const {
    const int l = X(region.start);
    const int r = X(region.end);
    {
        Owned<HBRUSH> brush(::CreateSolidBrush(&region == m_selected ? kLyricTint : RGB(0, 167, 238)));
        Selected selectPen(dc, ::GetStockObject(NULL_PEN));
        Selected selectBrush(dc, brush.get());
        // As in lyric mode, the OR colours the waveform inside the region and leaves white as it
        // is. The frame is drawn afterwards with the usual mode, on top of the tint.
        const int rop = ::SetROP2(dc, R2_MERGEPEN);
        ::Rectangle(dc, l, top + 7, r + 1, bottom - 2 + 1);
        ::SetROP2(dc, rop);
    }
    Owned<HPEN> pen(::CreatePen(PS_DASHDOTDOT, 1, RGB(30, 153, 86)));
    Selected selectPen(dc, pen.get());
    Selected selectBrush(dc, ::GetStockObject(NULL_BRUSH));
    ::Rectangle(dc, l, top + 7, r, bottom - 2);
}

// Time between two ruler ticks, which shrinks as the zoom grows: 2000 ms at zoom 1, 200 ms at 10,
// 6667 ms at 0.3. The negated test also catches a NaN; 0 tells DrawRuler to draw no ticks.
long long CDidiEditorView::RulerStepMs(float zoom) {
    if (!(zoom > 0.0f)) return 0;
    return std::llround(2000.0 / static_cast<double>(zoom));
}

// Minutes, seconds and hundredths, the last cut and not rounded: 75430 gives "1:15,43". Minutes
// run on past an hour, so 3600000 gives "60:00,00".
std::string CDidiEditorView::RulerLabel(long long milliseconds) {
    const long long whole = milliseconds / 1000;
    const long long hundredths = milliseconds % 1000 / 10;
    char label[48];
    std::snprintf(label, sizeof label, "%lld:%.2lld,%.2lld", whole / 60, whole % 60, hundredths);
    return label;
}

void CDidiEditorView::DrawRuler(HDC dc, int left, int right) {
    const int columns = static_cast<int>(m_levels->size());
    const int end = X(columns);
    {
        Owned<HPEN> pen(::CreatePen(PS_SOLID, 1, kWave));
        Selected selectPen(dc, pen.get());
        if (std::max(0, left) < std::min(end, right)) {
            ::MoveToEx(dc, std::max(0, left), 5, nullptr);
            ::LineTo(dc, std::min(end, right), 5);
        }
        // A song without a length still gets the base line above, but there is no scale to place
        // ticks on.
        if (m_songLength <= 0) return;
        // Tick times in whole milliseconds: labels never drift ("0:09,99" for 0:10,00).
        const long long stepMs = RulerStepMs(m_zoom);
        if (stepMs <= 0) return;
        const double pixelsPerSecond = end / m_songLength;
        if (pixelsPerSecond <= 0) return;
        const int labelRoom = 60;  // a label reaches this far from its tick
        Selected selectFont(dc, ViewFont(m_hWnd));
        ::SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(dc, kWave);
        Selected selectBrush(dc, ::GetStockObject(NULL_BRUSH));
        // Starts a label's width before the left edge, so that a label whose tick has just
        // scrolled out still shows its remaining part.
        const double firstTime = std::max(0.0, (left - labelRoom) / pixelsPerSecond);
        // The first index is rounded down to a whole step: from 7.3 seconds with steps of 2000 ms
        // it is 3, the tick at 6 seconds. The loop has no condition of its own; it ends at the
        // song's end or past the right edge.
        for (auto i = static_cast<long long>(firstTime * 1000.0) / stepMs;; ++i) {
            const long long ms = i * stepMs;
            const double time = static_cast<double>(ms) / 1000.0;
            if (time >= m_songLength) break;
            const int x = static_cast<int>(time * pixelsPerSecond);
            if (x > right + labelRoom) break;
            ::Ellipse(dc, x - 3, 2, x + 4, 9);
            const std::wstring text = platform::Utf8ToWide(RulerLabel(ms));
            // The tick is centred on the first four characters, such as "0:02" of "0:02,00", and
            // the rest runs on to the right. The full width is needed to hold the last label
            // inside the track.
            SIZE four{}, full{};
            ::GetTextExtentPoint32W(dc, text.c_str(), std::min<int>(4, static_cast<int>(text.size())), &four);
            ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &full);
            // Centred on its tick, but never cut by either end of the track: the first label
            // starts at 0, the last ends at the track's end.
            const int labelX = std::max(0, std::min(x - four.cx / 2, end - full.cx));
            ::TextOutW(dc, labelX, 10, text.c_str(), static_cast<int>(text.size()));
        }
    }
}

// The lyric box.

bool CDidiEditorView::LastLineHasEnd() const { return !m_lyrics.empty() && m_lyrics.back().end > 0; }

// Lines that were entered but not timed show no box outside lyric mode.
bool CDidiEditorView::LyricBoxShown() const { return !m_lyrics.empty() && (InLyricMode() || LastLineHasEnd()); }

// One line as the box shows it once stamped: its start time and quoted text, and with `withEnd` a
// second row with the end time and empty quotes. `index` must be below the line count, and a line
// without text gives empty quotes.
std::string CDidiEditorView::LyricText(size_t index, bool withEnd) const {
    const LyricLine& line = m_lyrics[index];
    const std::string text = line.text.value_or("");
    const auto time = [this](LONGLONG position) { return CMusicFile::FormatTime(m_music->BytesToSeconds(position)); };
    std::string out = "[" + time(line.start) + "]\"" + text + "\"";
    if (withEnd) out += "\n[" + time(line.end) + "]\"\"";
    return out;
}

// Chooses the lines to show and measures them; painting, invalidating and LyricBoxLines share it,
// so they agree on the content. `*box` is in window coordinates. The view's font must be selected
// in `dc` if the measures count, and m_lyrics must not be empty.
std::vector<CDidiEditorView::BoxLine> CDidiEditorView::LayoutLyricBox(HDC dc, RECT* box) const {
    std::vector<BoxLine> shown;
    const int count = static_cast<int>(m_lyrics.size());
    int first = 0;
    int number = 0;
    // With all lines timed only the current one is shown; -1, no current line, shows the first.
    if (m_allTimed) {
        first = std::max(0, m_currentLine);
        number = 1;
    } else {
        first = m_currentLine - 1;
        if (m_currentLine <= 0) first = 0;
        if (m_currentLine >= count - 2) first = std::max(0, count - 3);
        number = std::min(3, count - first);
    }
    for (int i = first; i < first + number; ++i) {
        BoxLine line;
        const bool current = i == m_currentLine;
        // Without a current line, completed timing counts every line as done; otherwise those
        // before the current one are done.
        const bool reached = m_currentLine < 0 ? m_allTimed : i < m_currentLine;
        if (m_timingPlayback && current && m_startStamped)
            line.text = LyricText(static_cast<size_t>(i), false);
        else if (m_timingPlayback && i < m_currentLine)
            line.text = LyricText(static_cast<size_t>(i), true);
        else
            line.text = m_lyrics[static_cast<size_t>(i)].text.value_or("");
        // The current line stands out only once its start is stamped; until then it looks like the
        // lines ahead. A larger indent moves the text further left in DrawLyricBox.
        if (current && m_startStamped) {
            line.color = kLineCurrent;
            line.indent = 5;
        } else if (reached) {
            line.color = kLineDone;
            line.indent = 0;
        } else {
            line.color = kLineAhead;
            line.indent = 2;
        }
        shown.push_back(std::move(line));
    }
    int width = 0;
    int height = 0;
    for (BoxLine& line : shown) {
        // An empty line is measured as a space, so that it keeps a row's height and the lines
        // below do not move up.
        const std::wstring text = platform::Utf8ToWide(line.text.empty() ? " " : line.text);
        RECT measure{0, 0, 0, 0};
        ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measure, DT_CALCRECT | DT_NOPREFIX);
        line.height = measure.bottom - measure.top;
        width = std::max(width, static_cast<int>(measure.right - measure.left));
        height += line.height;
    }
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    // The box is centred: in a window 800 wide, text 180 wide gives a box of 200 that starts at
    // 300.
    const int boxWidth = width + 20;
    const int left = client.left + ((client.right - client.left) - boxWidth) / 2;
    *box = RECT{left, client.top + 30, left + boxWidth, client.top + 30 + height + 20};
    return shown;
}

RECT CDidiEditorView::ComputeLyricBox() const {
    RECT box{0, 0, 0, 0};
    if (m_hWnd == nullptr || !LyricBoxShown()) return box;
    HDC dc = ::GetDC(m_hWnd);
    {
        // The inner scope puts the old font back before the DC is released.
        Selected selectFont(dc, ViewFont(m_hWnd));
        LayoutLyricBox(dc, &box);
    }
    ::ReleaseDC(m_hWnd, dc);
    return box;
}

std::vector<std::string> CDidiEditorView::LyricBoxLines() const {
    std::vector<std::string> texts;
    if (m_hWnd == nullptr || !LyricBoxShown()) return texts;
    // No font is selected here, because only the texts are used and the measured box is dropped.
    HDC dc = ::GetDC(m_hWnd);
    RECT box{};
    for (BoxLine& line : LayoutLyricBox(dc, &box)) texts.push_back(std::move(line.text));
    ::ReleaseDC(m_hWnd, dc);
    return texts;
}

void CDidiEditorView::DrawLyricBox(HDC dc, const RECT& client, int scrollX) {
    (void)client;
    Selected selectFont(dc, ViewFont(m_hWnd));
    RECT box{};
    const std::vector<BoxLine> lines = LayoutLyricBox(dc, &box);
    // Kept in window coordinates for CursorLine and the invalidating code. The drawing below needs
    // the shifted copy, because the DC's origin is moved by the scroll position.
    m_lyricBox = box;
    RECT logical = box;
    ::OffsetRect(&logical, scrollX, 0);
    FillSolid(dc, logical, RGB(0, 0, 0));
    ::SetBkMode(dc, TRANSPARENT);
    int y = logical.top + 10;
    for (const BoxLine& line : lines) {
        const std::wstring text = platform::Utf8ToWide(line.text);
        ::SetTextColor(dc, line.color);
        RECT place{logical.left + 15 - line.indent, y, logical.right, y + line.height};
        ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &place, DT_LEFT | DT_NOPREFIX | DT_NOCLIP);
        y += line.height;
    }
}

// Keys and zoom.

void CDidiEditorView::OnKeyDown(WPARAM key) {
    if (!HasData()) return;
    switch (key) {
        case VK_SPACE: OnSpace(); break;
        case VK_INSERT: OpenLyricDialog(); break;
        case VK_DELETE:
            // In lyric mode the regions are not drawn, so the key must not delete one unseen.
            if (m_selected != nullptr && !InLyricMode()) DeleteRegion(m_selected);
            break;
        case VK_OEM_PLUS:
        case 'O': ZoomIn(); break;
        case VK_OEM_MINUS:
        case 'P': ZoomOut(); break;
        default: break;
    }
}

void CDidiEditorView::OnChar(WPARAM character) {
    if (!HasData() || InLyricMode() || m_selected == nullptr) return;
    // Handled as characters and not as key codes, so they work wherever the keyboard layout has
    // them.
    if (character == '*') ResizeRegion(m_selected, false);
    if (character == '/') ResizeRegion(m_selected, true);
}

void CDidiEditorView::ZoomIn() { Zoom(+1); }

void CDidiEditorView::ZoomOut() { Zoom(-1); }

// Moves one step on the ladder; at either end nothing happens.
void CDidiEditorView::Zoom(int step) {
    // A drag keeps its pixels until it ends.
    if (m_mouseMode == kDrawing || m_mouseMode == kDraggingEdge || m_mouseMode == kMoving) return;
    const int next = std::clamp(m_zoomStep + step, 0, static_cast<int>(kZoomLevels.size()) - 1);
    if (next == m_zoomStep) return;
    const float old = m_zoom;
    m_zoomStep = next;
    m_zoom = kZoomLevels[static_cast<size_t>(next)];
    // Before the window exists the new zoom is only remembered, and SetData uses it for the scroll
    // range.
    if (m_hWnd == nullptr) return;
    const POINT position = GetScrollPosition();
    const int columns = m_levels != nullptr ? static_cast<int>(m_levels->size()) : 0;
    SetScrollSizes(SIZE{static_cast<LONG>(static_cast<float>(columns) * m_zoom), kScrollHeight}, SIZE{0, 0},
                   SIZE{0, 0}, FALSE);
    // Scales the scroll position with the zoom, so the left edge stays at the same moment of the
    // song: 400 at zoom 1 becomes 800 at zoom 2.
    ScrollToPosition(POINT{static_cast<LONG>(static_cast<float>(position.x) * m_zoom / old), position.y});
    InvalidateView(nullptr);
}

// Playback and the cursor.

void CDidiEditorView::PlayRegion(const ViewRegion& region) {
    if (m_music == nullptr || m_bytesPerColumn <= 0) return;
    // Starts from the byte key and not from the start column, which has lost the remainder of its
    // division. The cursor starts only if playback did.
    if (m_music->Play(region.key, Bytes(region.end))) StartCursor();
}

// Does nothing when nothing is playing, so it can be called before every start. It leaves
// m_timingPlayback and m_previewPlaying as they are; callers that end timing or a preview reset
// those themselves.
void CDidiEditorView::StopPlayback() {
    if (m_music == nullptr || !m_music->IsPlaying(-1)) return;
    if (m_hWnd != nullptr) ::KillTimer(m_hWnd, IDT_PLAYBACK_CURSOR);
    // The erase must come while m_cursorX still names the drawn line, as it works by drawing that
    // line a second time.
    EraseCursor();
    if (m_status != nullptr) m_status->ClearPlaybackPosition();
    m_music->Stop();
}

void CDidiEditorView::OnPlayRegion() {
    if (!HasData() || m_selected == nullptr) return;
    StopPlayback();
    PlayRegion(*m_selected);
}

void CDidiEditorView::OnStopPlayback() {
    if (m_music != nullptr && m_music->IsPlaying(-1)) StopPlayback();
}

void CDidiEditorView::StartCursor() {
    {
        std::lock_guard lock(m_cursorLock);
        // -1 means that no line is on the window; with an old value MoveCursor would draw a stray
        // line while trying to erase it. The lock is given back before MoveCursor, which takes it
        // itself.
        m_cursorX = -1;
    }
    MoveCursor();
    if (m_hWnd != nullptr) ::SetTimer(m_hWnd, IDT_PLAYBACK_CURSOR, kPlaybackCursorPeriodMs, nullptr);
}

int CDidiEditorView::GetCursorX() const {
    std::lock_guard lock(m_cursorLock);
    return m_cursorX;
}

// Draws or removes the line directly on the window, outside WM_PAINT. `x` is a position in the
// whole picture, and the callers hold m_cursorLock.
void CDidiEditorView::DrawCursorLine(int x) {
    if (m_hWnd == nullptr) return;
    RECT client{};
    GetClientRect(&client);
    HDC dc = ::GetDC(m_hWnd);
    CursorLine(dc, client, x - GetScrollPosition().x);
    ::ReleaseDC(m_hWnd, dc);
}

void CDidiEditorView::MoveCursor() {
    if (!HasData()) return;
    std::lock_guard lock(m_cursorLock);
    // The old line is removed by drawing it again, then the new one is drawn. Both happen with
    // m_cursorX under one lock, so a paint does not see a half-finished move.
    if (m_cursorX >= 0) DrawCursorLine(m_cursorX);
    const int x = X(static_cast<int>(m_music->GetPlayPosition() / m_bytesPerColumn));
    DrawCursorLine(x);
    m_cursorX = x;
}

void CDidiEditorView::EraseCursor() {
    std::lock_guard lock(m_cursorLock);
    if (m_cursorX >= 0) DrawCursorLine(m_cursorX);
    m_cursorX = -1;
}

void CDidiEditorView::OnCursorTimer() {
    if (!HasData() || !m_music->IsPlaying(-1)) return;
    MoveCursor();
    if (m_status != nullptr) m_status->SetPlaybackPosition(m_music->BytesToSeconds(m_music->GetPlayPosition()));
    if (m_previewPlaying) FollowPreview();
}

// Lyric timing.

LONGLONG CDidiEditorView::Stamp() const {
    // The user reacts late: the stamp is half a second before the playback position.
    const double seconds = m_music->BytesToSeconds(m_music->GetPlayPosition()) - 0.5;
    // Near the beginning the half second would lead below zero: at 0.3 seconds the stamp is 0, at
    // 12.5 it is the position of 12.0.
    return seconds > 0 ? std::max<LONGLONG>(0, m_music->SecondsToBytes(seconds)) : 0;
}

// One key drives the timing. The first press starts the song; after that each line takes two
// presses, one for its start and one for its end, and the end of the last line completes the run.
// Once all lines are timed, the key starts and stops the preview instead.
void CDidiEditorView::OnSpace() {
    if (m_lyrics.empty()) return;
    if (m_allTimed) {
        TogglePreview();
        return;
    }
    if (m_currentLine < 0 || m_currentLine >= static_cast<int>(m_lyrics.size())) return;
    const RECT before = m_lyricBox;
    LONGLONG stamp = Stamp();
    LyricLine& line = m_lyrics[static_cast<size_t>(m_currentLine)];
    if (!m_startStamped) {
        // After the song wrapped round a stamp would go back in time: it stays where the last one was.
        if (m_currentLine > 0) stamp = std::max(stamp, m_lyrics[static_cast<size_t>(m_currentLine) - 1].end);
        line.start = stamp;
        if (m_currentLine == 0 && !m_timingPlayback) {
            StopPlayback();
            if (!m_music->Play(0, static_cast<LONGLONG>(m_music->GetLengthBytes()))) return;
            m_timingPlayback = true;
            StartCursor();
        } else {
            m_startStamped = true;
        }
    } else {
        // The half second taken off in Stamp can put a quick second press before the start; the
        // line then gets a length of 0 and not a negative one.
        line.end = std::max(stamp, line.start);
        ++m_currentLine;
        m_startStamped = false;
        if (m_currentLine >= static_cast<int>(m_lyrics.size())) FinishTiming();
    }
    // During the run only the box changes. When it has ended, the tint and the regions change too,
    // so the whole view is repainted.
    if (m_timingPlayback)
        InvalidateLyricBox(before);
    else
        InvalidateView(nullptr);
}

void CDidiEditorView::FinishTiming() {
    StopPlayback();
    m_timingPlayback = false;
    m_currentLine = -1;
    m_startStamped = false;
    m_allTimed = true;
    // The new timing is complete: now it replaces the lines of the model.
    m_model->ResetLyrics(m_lyrics.size());
    // ResetLyrics has to come first, since SetLyric refuses an index that is not below the model's
    // line count. Until this point a run that is broken off leaves the model's earlier lines as
    // they were.
    for (size_t i = 0; i < m_lyrics.size(); ++i) m_model->SetLyric(i, m_lyrics[i]);
}

void CDidiEditorView::TogglePreview() {
    if (m_previewPlaying) {
        StopPlayback();
        m_previewPlaying = false;
        m_currentLine = -1;
    } else {
        // Ends whatever else is playing, such as a region, and takes its cursor line off the
        // window.
        StopPlayback();
        if (!m_music->Play(0, static_cast<LONGLONG>(m_music->GetLengthBytes()))) return;
        StartCursor();
        m_currentLine = 0;
        m_startStamped = false;
        m_previewPlaying = true;
        m_lastPreviewPosition = 0;
    }
    InvalidateView(nullptr);
}

void CDidiEditorView::FollowPreview() {
    const LONGLONG position = m_music->GetPlayPosition();
    const int count = static_cast<int>(m_lyrics.size());
    if (position < m_lastPreviewPosition) {
        // The song started over: so do the lines.
        const RECT before = m_lyricBox;
        m_currentLine = 0;
        m_startStamped = false;
        InvalidateLyricBox(before);
    }
    m_lastPreviewPosition = position;
    if (m_currentLine < 0 || m_currentLine >= count) return;
    const LyricLine& line = m_lyrics[static_cast<size_t>(m_currentLine)];
    if (!m_startStamped && position >= line.start) {
        m_startStamped = true;
        InvalidateLyricBox(m_lyricBox);
    }
    // An end of -1 is an unset one and does not move on. The last line has no successor, so it
    // stays in the box until the song starts over.
    if (m_startStamped && line.end >= 0 && position >= line.end && m_currentLine + 1 < count) {
        const RECT before = m_lyricBox;
        // Called before and after the step, so that the box of the old line and that of the new
        // one are both repainted.
        InvalidateLyricBox(before);
        ++m_currentLine;
        m_startStamped = false;
        InvalidateLyricBox(before);
    }
}

INT_PTR CDidiEditorView::RunLyricDialog(CLyricFrame& dialog) { return dialog.DoModal(::GetActiveWindow()); }

void CDidiEditorView::OpenLyricDialog() {
    CLyricFrame dialog;
    dialog.SetMySpace(m_mySpace);
    dialog.SetFacebook(m_facebook);
    if (!m_lyrics.empty()) {
        std::vector<std::string> texts;
        for (const LyricLine& line : m_lyrics) texts.push_back(line.text.value_or(""));
        dialog.SetLines(std::move(texts));
        // Lets Space time the lines anew after OK. After a cancel, Draw works the flag out again
        // from the last line once lyric mode is off.
        m_allTimed = false;
    }
    // Playback and any timing or preview end before the dialog opens, because its message loop
    // goes on delivering timer messages to this view. A run in progress is therefore given up even
    // when the dialog is cancelled.
    m_startStamped = false;
    if (m_music->IsPlaying(-1)) StopPlayback();
    m_timingPlayback = false;
    m_previewPlaying = false;
    m_currentLine = -1;

    if (RunLyricDialog(dialog) == IDOK) {
        m_lyrics.clear();
        dialog.GetFacebook(m_facebook, sizeof m_facebook);
        dialog.GetMySpace(m_mySpace, sizeof m_mySpace);
        m_model->SetSocial(m_facebook, m_mySpace);
        // Every line starts again without times, also one whose text did not change.
        for (const std::string& text : dialog.GetLines()) m_lyrics.push_back(LyricLine{-1, -1, text});
        if (!m_lyrics.empty())
            m_currentLine = 0;
        else
            m_model->ClearLyrics();
    }
    InvalidateView(nullptr);
    // Gives the keyboard back to the view, whose OnKeyDown needs the Space presses for the timing.
    if (m_hWnd != nullptr) ::SetFocus(m_hWnd);
}
