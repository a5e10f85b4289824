// The waveform view's region editing: hover and hit test, edge constraints and snapping,
// drawing, resizing and moving regions with the mouse, the click that plays a region, the
// right click, deleting and resizing.
#include <algorithm>
#include <cstdlib>

#include "didi2mp3/dexoeditor/Composition.h"
#include "didi2mp3/dexoeditor/DidiEditorView.h"
#include "didi2mp3/dexoeditor/MusicFile.h"
#include "didi2mp3/dexoeditor/StatusUpdater.h"

namespace {

// The comparisons are strict, so a reach of 3 takes the edge's own column and two on either side.
constexpr int kEdgeReach = 3;   // columns around an edge that take the pointer
constexpr int kSnapReach = 10;  // pixels
constexpr int kLevelMatch = 20;
constexpr double kRegionGap = 0.3;  // seconds between neighbouring regions

}  // namespace

// Only the low 16 bits of an entry count as its level. Without level data, or for a column outside
// it, the level is 0, so callers need no range check of their own.
int CDidiEditorView::Level(int column) const {
    if (m_levels == nullptr || column < 0 || column >= static_cast<int>(m_levels->size())) return 0;
    return static_cast<int>((*m_levels)[static_cast<size_t>(column)] & 0xFFFF);
}

// Gives 0 rather than -1 when there are no levels, so it can serve as an upper bound as it stands.
int CDidiEditorView::LastColumn() const {
    return m_levels != nullptr && !m_levels->empty() ? static_cast<int>(m_levels->size()) - 1 : 0;
}

double CDidiEditorView::Seconds(int column) const { return m_music->BytesToSeconds(Bytes(column)); }

void CDidiEditorView::Report(const ViewRegion& region) {
    if (m_status == nullptr) return;
    m_status->SetSelectionStart(Seconds(region.start));
    m_status->SetSelectionEnd(Seconds(region.end));
    // While an edge is dragged past the opposite one, start lies behind end until the button is
    // released; the length is reported without its sign.
    m_status->SetSelectionLength(Seconds(std::abs(region.end - region.start)));
}

bool CDidiEditorView::RegionPlaying(LONGLONG key) const { return m_music != nullptr && m_music->IsPlaying(key); }

// Compares addresses and never reads through the pointer, so a pointer to a region already removed
// is turned down without being dereferenced.
bool CDidiEditorView::Owns(const ViewRegion* region) const {
    return region != nullptr &&
           std::any_of(m_regions.begin(), m_regions.end(), [region](const ViewRegion& r) { return &r == region; });
}

// Finds the first region edge near the column and enters kOverEdge with it. For a region so narrow
// that both edges are in reach, the start wins.
void CDidiEditorView::Hover(int column) {
    for (ViewRegion& region : m_regions) {
        for (int edge : {0, 1}) {
            if (std::abs(column - (edge == 0 ? region.start : region.end)) < kEdgeReach) {
                m_hovered = &region;
                m_hoveredEdge = edge;
                ::SetCursor(::LoadCursorW(nullptr, IDC_SIZEWE));
                m_mouseMode = kOverEdge;
                return;
            }
        }
    }
    // Only kOverEdge is left here; other modes keep their cursor and m_hovered.
    if (m_mouseMode == kOverEdge) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
        m_mouseMode = kIdle;
        m_hovered = nullptr;
    }
}

// Besides the hit it computes the free span around x in m_freeLower and m_freeUpper, which
// ConstrainEdge, ConstrainMove and OnRightUp read afterwards. A press therefore has to call it
// before the drag starts; the span then holds for the whole drag. Without data the old span stays.
CDidiEditorView::HitResult CDidiEditorView::HitTest(int x) {
    HitResult result;
    if (!HasData()) return result;
    const int column = Column(x);
    m_freeLower = m_firstSoundColumn;
    m_freeUpper = m_lastSoundColumn;
    // The gap in whole columns, rounded down: if 0.3 seconds were 52920 bytes and a column 5000,
    // the margin would be 10.
    const int margin = static_cast<int>(std::max<LONGLONG>(0, m_music->SecondsToBytes(kRegionGap)) / m_bytesPerColumn);
    for (ViewRegion& region : m_regions) {
        if (region.start - kEdgeReach < column && column < region.end + kEdgeReach) {
            result.hit = true;
            result.region = &region;
            // A region under the pointer does not narrow the span; otherwise a region being
            // dragged would be blocked by its own edges.
            continue;
        }
        // With a margin of 10, a region ending at column 100 moves the lower bound for a pointer
        // at 150 to 110.
        if (region.end > m_freeLower && region.end < column) m_freeLower = std::min(region.end + margin, LastColumn());
        if (region.start < m_freeUpper && region.start > column) m_freeUpper = std::max(region.start - margin, 0);
    }
    return result;
}

// The first candidate in reach wins, not the nearest: the matching level before, the one after,
// then the grid lines. The snap points are pixels already, negative when unset, while grid lines
// are columns and go through X.
int CDidiEditorView::SnapEdge(int x) const {
    if (m_snapBefore >= 0 && std::abs(x - m_snapBefore) < kSnapReach) return m_snapBefore;
    if (m_snapAfter >= 0 && std::abs(x - m_snapAfter) < kSnapReach) return m_snapAfter;
    for (int line : m_grid)
        if (std::abs(x - X(line)) < kSnapReach) return X(line);
    return x;
}

// Here a is the pixel of the edge that stays, x the one that moves. A new region is never snapped.
int CDidiEditorView::ConstrainEdge(int x, int a, bool snap, bool newRegion) const {
    const auto atLeastABar = [this, a](int to) {
        // x is pushed away from a on the side where it lies. With a bar of 40 pixels and a at 100,
        // 120 becomes 140 and 90 becomes 60; x equal to a goes left.
        const int bar = to > a ? BarPixels() : -BarPixels();
        return std::abs(to - a) < std::abs(bar) ? std::max(a + bar, 0) : to;
    };
    const int lower = X(m_freeLower);
    const int upper = X(m_freeUpper);
    x = atLeastABar(x);
    // The span is applied after the minimum and wins over it: with a at 100, a bar of 40 and upper
    // at 130, x at 125 becomes 140 and then 130, less than a bar from a.
    if (x < lower) return lower;
    if (x > upper) return upper;
    if (!newRegion && snap) {
        const int snapped = SnapEdge(x);
        if (snapped != x) {
            x = snapped;
            if (x < lower) return lower;
            if (x > upper) return upper;
            x = atLeastABar(x);
        }
    }
    return x;
}

// Looks on both sides of the column, at least a bar away where the data reaches that far, for the
// nearest column whose level is close to reference. A side without a match keeps its earlier snap
// point.
void CDidiEditorView::ComputeSnapPoints(int column, int reference) {
    const int bar = m_barColumns;
    // Spares the scan while the column stays near the points found. With points at columns 150 and
    // 250 and a bar of 40, columns 111 to 289 keep them.
    if (m_snapBefore >= 0 && Column(m_snapBefore) - bar < column && column < Column(m_snapAfter) + bar) return;
    const int last = LastColumn();
    for (int c = std::min(column + bar, last); c <= last; ++c) {
        // A reference of 500 is matched by levels from 481 to 519.
        if (std::abs(Level(c) - reference) < kLevelMatch) {
            m_snapAfter = X(c);
            break;
        }
    }
    for (int c = std::max(column - bar, 0); c >= 1; --c) {
        if (std::abs(Level(c) - reference) < kLevelMatch) {
            m_snapBefore = X(c);
            break;
        }
    }
}

// Selection.

void CDidiEditorView::SelectRegion(ViewRegion* region) {
    if (!Owns(region)) return;
    Report(*region);
    if (m_music->IsPlaying(-1)) m_music->MoveRange(region->key, Bytes(region->end));
    m_selected = region;
    // Only a region at least a bar wide sets the length, in columns, that DrawingEdge and
    // OnRightUp offer for the next region.
    if (X(region->end) - X(region->start) >= BarPixels()) m_rememberedLength = region->end - region->start;
    InvalidateColumns(X(region->start), X(region->end));
}

void CDidiEditorView::DeselectRegion() {
    if (m_selected == nullptr) return;
    // The bounds are needed for the repaint, so this comes before the pointer is cleared.
    InvalidateColumns(X(m_selected->start), X(m_selected->end));
    m_selected = nullptr;
    if (m_status != nullptr) m_status->ClearSelection();
}

// The rubber band, the edge line and the moving box are inverted straight on the window.

void CDidiEditorView::XorBand(int fromX, int toX) {
    RECT client{};
    GetClientRect(&client);
    HDC dc = ::GetDC(m_hWnd);
    InvertSpan(dc, client, fromX - GetScrollPosition().x, toX - GetScrollPosition().x);
    ::ReleaseDC(m_hWnd, dc);
}

void CDidiEditorView::InvertSpan(HDC dc, const RECT& client, int fromX, int toX) {
    ::PatBlt(dc, std::min(fromX, toX), client.top + 5, std::abs(toX - fromX), client.bottom - client.top - 5, DSTINVERT);
}

// The span now inverted, as the current mode defines it. It depends on m_mouseMode, so it must be
// asked before that changes.
std::pair<int, int> CDidiEditorView::CurrentBand() const {
    switch (m_mouseMode) {
        case kDrawing: return {m_anchorX, m_currentX};
        case kDraggingEdge: return {m_currentX, m_currentX + 1};
        case kMoving: {
            // A moving box has the width the region had at the press.
            const int width = m_dragBefore ? std::abs(X(m_dragBefore->end) - X(m_dragBefore->start)) : 0;
            return {m_currentX - m_grabOffset, m_currentX - m_grabOffset + width};
        }
        default: return {0, 0};
    }
}

void CDidiEditorView::XorLine(int x) { XorBand(x, x + 1); }

// Mouse.

void CDidiEditorView::OnLeftDown(POINT at) {
    const int column = Column(at.x);
    // Hover runs first because it may switch to kOverEdge, which takes precedence over a hit: near
    // an edge the press resizes, further inside it moves.
    Hover(column);
    const HitResult hit = HitTest(at.x);
    m_moved = false;
    m_bandDrawn = false;
    // The raw pointer position is kept apart from m_anchorX, which may be clamped or set to an
    // edge; OnLeftUp compares against it to recognise a click.
    m_pressX = at.x;
    if (m_mouseMode == kOverEdge && m_hovered != nullptr) {
        m_dragBefore = *m_hovered;
        // The drag starts from the edge itself, not from the pointer, which may be up to two
        // columns away.
        m_anchorX = m_currentX = X(m_hoveredEdge == 0 ? m_hovered->start : m_hovered->end);
        m_mouseMode = kDraggingEdge;
        ComputeSnapPoints(column, Level(column));
        ::SetCapture(m_hWnd);
    } else if (hit.hit) {
        if (hit.region != m_selected) {
            DeselectRegion();
            SelectRegion(hit.region);
        }
        m_dragBefore = *hit.region;
        m_anchorX = m_currentX = at.x;
        // Pointer minus this offset is the region's left side throughout the move, so the region
        // does not jump to the pointer.
        m_grabOffset = at.x - X(hit.region->start);
        m_mouseMode = kMoving;
        ::SetCapture(m_hWnd);
    } else if (m_mouseMode == kIdle) {
        DeselectRegion();
        ::SetCursor(::LoadCursorW(nullptr, IDC_IBEAM));
        m_mouseMode = kDrawing;
        // The inner max keeps the upper limit from falling below the lower one, for which
        // std::clamp is undefined.
        m_anchorX = m_currentX = std::clamp(at.x, X(m_firstSoundColumn), std::max(X(m_firstSoundColumn), X(m_lastSoundColumn)));
        ComputeSnapPoints(Column(m_anchorX), Level(Column(m_anchorX)));
        ::SetCapture(m_hWnd);
    }
    // What the press changed is painted before the drag inverts anything.
    if (m_mouseMode == kDrawing || m_mouseMode == kDraggingEdge || m_mouseMode == kMoving) ::UpdateWindow(m_hWnd);
}

// Extends a drag shorter than the remembered length to that length. With the anchor at 100 and a
// length of 80 pixels, 130 becomes 180 and 60 becomes 20, while 200 stays.
int CDidiEditorView::DrawingEdge(int x, bool* remembered) const {
    *remembered = false;
    const int a = m_anchorX;
    if (m_rememberedLength > 0) {
        const int w = X(m_rememberedLength);
        if (a < x && x < a + w) {
            x = a + w;
            *remembered = true;
        } else if (a - w < x && x < a) {
            x = a - w;
            *remembered = true;
        }
    }
    const int constrained = ConstrainEdge(x, a, false, true);
    // Once the constraint has moved the edge, the remembered length no longer fits, and the
    // callers must take the length from the edge instead.
    if (constrained != x) *remembered = false;
    return constrained;
}

// x is the pointer, so x - g is the box's left side and x - g + width its right.
int CDidiEditorView::ConstrainMove(int x, bool snap) const {
    const ViewRegion& before = *m_dragBefore;
    const int width = std::abs(X(before.end) - X(before.start));
    const int g = m_grabOffset;
    const int lower = X(m_freeLower);
    const int upper = X(m_freeUpper);
    const auto clamp = [&] {
        // With upper at 500, width 100 and g 20, x at 450 becomes 420, a box from 400 to 500. The
        // lower bound is applied second and wins if the box is wider than the span.
        if (x - g + width > upper) x = upper - width + g;
        if (x - g < lower) x = lower + g;
    };
    clamp();
    if (snap) {
        // The loop goes on after a match, so a later line is tested against the position already
        // snapped and may move it again.
        for (int line : m_grid) {
            const int start = x - g;
            if (std::abs(start - X(line)) < kSnapReach)
                x = X(line) + g;
            else if (std::abs(start + width - X(line)) < kSnapReach)
                x = X(line) - width + g;
        }
        // A snap can carry the box over a bound, so the bounds are applied again.
        clamp();
    }
    return x;
}

void CDidiEditorView::OnMouseMove(POINT at, bool snap) {
    switch (m_mouseMode) {
        case kIdle:
        case kOverEdge:
            if (!InLyricMode()) Hover(Column(at.x));
            break;
        case kDrawing: {
            bool remembered = false;
            const int x = DrawingEdge(at.x, &remembered);
            // The old band must be erased before m_currentX changes, since CurrentBand computes it
            // from there.
            if (m_bandDrawn) XorBand(CurrentBand().first, CurrentBand().second);
            XorBand(m_anchorX, x);
            m_bandDrawn = true;
            m_currentX = x;
            const int start = Column(std::min(m_anchorX, x));
            // A remembered length is added in columns, which avoids rounding it through pixels.
            Report(ViewRegion{0, start, remembered ? start + m_rememberedLength : Column(std::max(m_anchorX, x))});
            break;
        }
        case kDraggingEdge: {
            if (m_hovered == nullptr) break;
            // The opposite edge is taken from the copy made at the press, so it stays put during
            // the drag.
            const int a = X(m_hoveredEdge == 0 ? m_dragBefore->end : m_dragBefore->start);
            const int x = ConstrainEdge(at.x, a, snap, false);
            if (m_bandDrawn) XorLine(m_currentX);
            XorLine(x);
            m_bandDrawn = true;
            m_currentX = x;
            m_moved = true;
            (m_hoveredEdge == 0 ? m_hovered->start : m_hovered->end) = Column(x);
            // The search follows the pointer, but the level sought remains that of the edge where
            // the drag began.
            ComputeSnapPoints(Column(x), Level(Column(m_anchorX)));
            Report(*m_hovered);
            break;
        }
        case kMoving: {
            if (m_selected == nullptr) break;
            const int x = ConstrainMove(at.x, snap);
            const int width = std::abs(X(m_dragBefore->end) - X(m_dragBefore->start));
            if (m_bandDrawn) XorBand(m_currentX - m_grabOffset, m_currentX - m_grabOffset + width);
            XorBand(x - m_grabOffset, x - m_grabOffset + width);
            m_bandDrawn = true;
            m_currentX = x;
            m_selected->start = Column(x - m_grabOffset);
            // The end follows from the start and the original length in columns, so rounding
            // cannot change the length. The key stays the old one until release, because the model
            // still knows the region by it.
            m_selected->end = m_selected->start + (m_dragBefore->end - m_dragBefore->start);
            Report(*m_selected);
            m_moved = true;
            break;
        }
        default: break;
    }
}

void CDidiEditorView::OnLeftUp(POINT at, bool snap) {
    const int mode = m_mouseMode;
    if (mode != kDrawing && mode != kDraggingEdge && mode != kMoving) return;
    // Idle before the capture goes, so that its loss is not taken for an abandoned drag.
    m_mouseMode = kIdle;
    ::ReleaseCapture();
    // A release in the column of pixels where the press was counts as a click and draws no region.
    if (mode == kDrawing) FinishDrawing(at.x, at.x == m_pressX);
    if (mode == kDraggingEdge) FinishEdgeDrag(at.x, snap);
    if (mode == kMoving) FinishMove(at.x, snap);
}

void CDidiEditorView::OnCaptureLost() {
    // A drag without its release changes nothing.
    const int mode = m_mouseMode;
    m_mouseMode = kIdle;
    if (m_bandDrawn) {
        // The mode is put back for a moment because CurrentBand gives an empty span when idle.
        m_mouseMode = mode;
        const auto [from, to] = CurrentBand();
        m_mouseMode = kIdle;
        XorBand(from, to);
        m_bandDrawn = false;
    }
    // A drawing has no region yet, so there is nothing to restore for it.
    ViewRegion* region = mode == kDraggingEdge ? m_hovered : mode == kMoving ? m_selected : nullptr;
    if (region != nullptr && m_dragBefore) {
        *region = *m_dragBefore;
        Report(*region);
    }
    if (mode == kDraggingEdge) m_hovered = nullptr;
    ResetSnapPoints();
    InvalidateView(nullptr);
}

// The key is the byte position of the start, so it changes whenever the start does. The model is
// asked first; if it refuses, the view gains no region and the result is null.
ViewRegion* CDidiEditorView::AddRegion(int start, int end) {
    const LONGLONG key = Bytes(start);
    if (!m_model->AddLoop(key, key, Bytes(end))) return nullptr;
    m_regions.push_back(ViewRegion{key, start, end});
    return &m_regions.back();
}

void CDidiEditorView::FinishDrawing(int x, bool pointerAtPress) {
    ResetSnapPoints();
    // OnLeftUp has already set kIdle, so the band is given explicitly instead of through
    // CurrentBand.
    if (m_bandDrawn) XorBand(m_anchorX, m_currentX);
    m_bandDrawn = false;
    ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
    if (pointerAtPress) return;
    bool remembered = false;
    const int edge = DrawingEdge(x, &remembered);
    const int start = Column(std::min(m_anchorX, edge));
    const int end = remembered ? start + m_rememberedLength : Column(std::max(m_anchorX, edge));
    if (end <= start) return;  // no region of zero length
    ViewRegion* region = AddRegion(start, end);
    if (region == nullptr) return;
    // The old selection is dropped only after the new region exists, so a refused one leaves it in
    // place.
    DeselectRegion();
    SelectRegion(region);
    if (m_rememberedLength == 0 && end - start >= m_barColumns) m_rememberedLength = end - start;
    Report(*region);
    if (m_music->IsPlaying(-1)) m_music->MoveRange(region->key, Bytes(region->end));
}

// Expects region already changed, key included, and before as the model still has it.
void CDidiEditorView::StoreChange(ViewRegion& region, const ViewRegion& before) {
    if (!m_model->ReplaceLoop(before.key, region.key, Bytes(region.start), Bytes(region.end))) {
        // The model kept the old region: so does the view.
        region = before;
        InvalidateView(nullptr);
        Report(region);
        return;
    }
    // Playback was started under the old key, so that one is asked for, and the range then moves
    // to the new key.
    if (RegionPlaying(before.key)) m_music->MoveRange(region.key, Bytes(region.end));
    Report(region);
}

void CDidiEditorView::FinishEdgeDrag(int x, bool snap) {
    ViewRegion* region = m_hovered;
    const ViewRegion before = *m_dragBefore;
    if (m_bandDrawn) XorLine(m_currentX);
    m_bandDrawn = false;
    // A press on an edge without a move has changed nothing, so the model is left alone.
    if (region == nullptr || !m_moved) {
        ResetSnapPoints();
        return;
    }
    const int a = X(m_hoveredEdge == 0 ? before.end : before.start);
    x = ConstrainEdge(x, a, snap, false);
    ResetSnapPoints();
    (m_hoveredEdge == 0 ? region->start : region->end) = Column(x);
    // An edge dragged past the other swaps roles with it: start 50 dragged to 130 over end 90
    // gives 90 to 130.
    if (region->end < region->start) std::swap(region->start, region->end);
    m_hovered = nullptr;
    // Covers the old and the new extent with 5 pixels to spare, and is done before the zero-length
    // case returns.
    InvalidateColumns(std::min(X(before.start), X(region->start)) - 5, std::max(X(before.end), X(region->end)) + 5);
    if (region->end == region->start) {
        *region = before;  // no region of zero length
        Report(*region);
        return;
    }
    region->key = Bytes(region->start);
    StoreChange(*region, before);
}

void CDidiEditorView::FinishMove(int x, bool snap) {
    ViewRegion* region = m_selected;
    if (region == nullptr) return;
    const ViewRegion before = *m_dragBefore;
    // Only a press without any handled move, released at the same pixel, is a click; it leaves the
    // bounds alone.
    if (!m_moved && x == m_anchorX) {
        ClickRegion(*region);
        return;
    }
    x = ConstrainMove(x, snap);
    if (m_bandDrawn) {
        const int width = std::abs(X(before.end) - X(before.start));
        XorBand(m_currentX - m_grabOffset, m_currentX - m_grabOffset + width);
    }
    m_bandDrawn = false;
    region->start = Column(x - m_grabOffset);
    region->end = region->start + (before.end - before.start);
    region->key = Bytes(region->start);
    InvalidateColumns(std::min(X(before.start), X(region->start)) - 5, std::max(X(before.end), X(region->end)) + 5);
    StoreChange(*region, before);
}

// A click on the playing region stops it. If IsPlaying(-1) holds without this region playing, the
// click does nothing here.
void CDidiEditorView::ClickRegion(ViewRegion& region) {
    if (RegionPlaying(region.key))
        StopPlayback();
    else if (!m_music->IsPlaying(-1))
        PlayRegion(region);
}

void CDidiEditorView::OnRightUp(POINT at) {
    if (m_rememberedLength <= 0) return;
    // Also sets the free span that the next lines rely on.
    if (HitTest(at.x).hit) return;
    // The region starts inside the free span, as a drawn one does.
    const int x = std::clamp(at.x, X(m_freeLower), std::max(X(m_freeLower), X(m_freeUpper)));
    const int start = Column(x);
    int end = start + m_rememberedLength;
    const int endX = X(end);
    const int constrained = ConstrainEdge(endX, x, false, true);
    // With start 200, length 80 and the span ending at column 250, the end becomes 250.
    if (constrained != endX) end = Column(constrained);
    if (end <= start) return;  // no room before the next region or the last sound
    ViewRegion* region = AddRegion(start, end);
    if (region == nullptr) return;
    DeselectRegion();
    SelectRegion(region);
    Report(*region);
}

// The region is read for the repaint, the playback and the model before remove_if destroys it;
// pointers to it are cleared so that none is left dangling.
void CDidiEditorView::DeleteRegion(ViewRegion* region) {
    if (!Owns(region)) return;
    InvalidateColumns(X(region->start) - 5, X(region->end) + 5);
    if (region == m_selected) m_selected = nullptr;
    if (region == m_hovered) m_hovered = nullptr;
    if (RegionPlaying(region->key)) StopPlayback();
    m_model->DeleteLoop(region->key);
    m_regions.remove_if([region](const ViewRegion& r) { return &r == region; });
}

void CDidiEditorView::ResizeRegion(ViewRegion* region, bool halve) {
    if (!Owns(region) || !HasData()) return;
    // Rounded down: half of 5 columns is 2, and half of 1 is 0, which is refused.
    const int length = static_cast<int>((region->end - region->start) * (halve ? 0.5 : 2.0));
    if (length <= 0) return;
    // The free span around the region itself: its neighbours bound the new end.
    const int column = region->start;
    m_freeLower = m_firstSoundColumn;
    m_freeUpper = m_lastSoundColumn;
    const int margin = static_cast<int>(std::max<LONGLONG>(0, m_music->SecondsToBytes(kRegionGap)) / m_bytesPerColumn);
    for (const ViewRegion& other : m_regions) {
        // Unlike HitTest, this leaves out just the region itself and measures from its start, as
        // no pointer position is involved.
        if (&other == region) continue;
        if (other.end > m_freeLower && other.end <= column) m_freeLower = std::min(other.end + margin, LastColumn());
        if (other.start < m_freeUpper && other.start > column) m_freeUpper = std::max(other.start - margin, 0);
    }
    const ViewRegion before = *region;
    const int end = Column(ConstrainEdge(X(region->start + length), X(region->start), false, true));
    // The one-bar minimum can undo a halving: a region exactly a bar long gets its old end back,
    // and nothing is stored.
    if (end <= region->start || end == region->end) return;
    region->end = end;
    StoreChange(*region, before);
    // Comes after StoreChange, which may have put the old end back; the larger of both ends is
    // repainted.
    InvalidateColumns(X(region->start) - 5, std::max(X(before.end), X(region->end)) + 5);
}

void CDidiEditorView::OnDeleteRegion() {
    if (HasData() && !InLyricMode() && m_selected != nullptr) DeleteRegion(m_selected);
}
