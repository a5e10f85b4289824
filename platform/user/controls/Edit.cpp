// The edit class: single-line (scrolling sideways to the caret), password (shown as a
// row of the password character, never copied out), read-only, and multi-line (lines
// split at "\r\n", scrolling up and down to the caret; no word wrap). A caret and a
// selection, moved by the mouse and the arrow, Home and End keys (Shift extends the
// selection); Ctrl+A, Ctrl+C, Ctrl+X and Ctrl+V arrive as the characters 1, 3, 24 and
// 22. EN_CHANGE follows every change of the text, also by WM_SETTEXT.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/kernel/Text.h"
#include "platform/user/Clipboard.h"
#include "platform/user/ScrollBar.h"
#include "platform/user/controls/ControlClasses.h"
#include "platform/user/controls/ControlDraw.h"
#include "platform/user/controls/Controls.h"

namespace platform::controls {
namespace {

constexpr size_t kDefaultLimit = 32767;
constexpr int kMargin = 2;

// Positions are offsets into text, from 0 to text.size(), and anchor and caret may stand in either
// order: a drag from 5 back to 2 leaves anchor 5 and caret 2. Code that shortens text has to move
// both back within it, since the measuring and drawing code cuts pieces out of text by them.
struct EditState {
    std::wstring text;
    size_t anchor = 0;  // the fixed end of the selection
    size_t caret = 0;   // the moving end, where the caret is
    // Checked by ReplaceSelection alone, so text set at creation or by WM_SETTEXT can be longer
    // than this.
    size_t limit = kDefaultLimit;
    wchar_t passwordChar = 0;
    HFONT font = nullptr;
    bool focused = false;
    bool selecting = false;  // a left press is extending the selection
    int scrollX = 0;         // pixels scrolled off to the left
    size_t firstLine = 0;    // multi-line: the top visible line
    DWORD bars = 0;          // multi-line: the scroll bars it was made with (WS_HSCROLL, WS_VSCROLL)
};

// Offsets into the whole text, with end exclusive. The break's own characters belong to no line,
// so the next line's start lies one or two past this end.
struct Line {
    size_t start;
    size_t end;  // before the line break
};

DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)); }
bool Multi(HWND hwnd) { return (StyleOf(hwnd) & ES_MULTILINE) != 0; }
bool ReadOnly(HWND hwnd) { return (StyleOf(hwnd) & ES_READONLY) != 0; }

// The result holds at least one line, also for empty text, and LineOf and the clamps to size() - 1
// rely on that. "ab\r\nc" gives {0,2} and {4,5}; a text that ends in a break gets an empty last
// line, where the caret can stand.
std::vector<Line> Lines(const std::wstring& text, bool multi) {
    std::vector<Line> lines;
    if (!multi) return {Line{0, text.size()}};
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\n') {
            // A "\n" without "\r" ends a line too. The test i > start keeps i - 1 from going below
            // zero at the start of the text and from reaching back into the line before.
            const size_t end = i > start && text[i - 1] == L'\r' ? i - 1 : i;
            lines.push_back({start, end});
            start = i + 1;
        }
    }
    lines.push_back({start, text.size()});
    return lines;
}

size_t LineOf(const std::vector<Line>& lines, size_t pos) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (pos <= lines[i].end) return i;
    return lines.size() - 1;
}

// What is drawn for a piece of the text.
std::wstring Shown(const EditState& state, size_t start, size_t end) {
    // One password character for each real one, so that offsets mean the same in the shown and the
    // real text. The difference is unsigned, so end must not be less than start.
    if (state.passwordChar != 0) return std::wstring(end - start, state.passwordChar);
    return state.text.substr(start, end - start);
}

// Owns a memory DC with the edit's font selected into it. Each Measure needs one Release, on early
// returns too, or the DC leaks.
struct Metrics {
    HDC hdc;
    HGDIOBJ old;
    int lineHeight;
};

Metrics Measure(const EditState& state) {
    HDC hdc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(hdc, FontOr(state.font));
    TEXTMETRICW tm{};
    GetTextMetricsW(hdc, &tm);
    // At least 1, because callers divide by it.
    return Metrics{hdc, old, std::max<int>(1, tm.tmHeight)};
}

void Release(Metrics& m) {
    // The old font goes back in first, so the DC is not deleted while the edit's font is still
    // selected in it.
    SelectObject(m.hdc, m.old);
    DeleteDC(m.hdc);
}

int Width(HDC hdc, const std::wstring& text) {
    SIZE size{0, 0};
    if (!text.empty()) GetTextExtentPoint32W(hdc, text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
}

RECT TextArea(HWND hwnd) {
    RECT r{};
    GetClientRect(hwnd, &r);
    const bool border = (StyleOf(hwnd) & WS_BORDER) != 0;
    // The border is painted inside the client area, so it has to be taken off here: 4 pixels at
    // each side and 3 above and below with a border, 2 and 1 without. Hit testing, scrolling and
    // painting all use this rectangle and must agree on it.
    InflateRect(&r, -(kMargin + (border ? 2 : 0)), -(border ? 3 : 1));
    return r;
}

// The position nearest to a point of the client area.
size_t PositionAt(HWND hwnd, const EditState& state, POINT p) {
    Metrics m = Measure(state);
    const RECT area = TextArea(hwnd);
    const auto lines = Lines(state.text, Multi(hwnd));
    size_t line = 0;
    if (Multi(hwnd)) {
        // A point above the text gives row -1, the line before the top one. With the caret then
        // put there, a drag above the edit scrolls it up by a line for each mouse move.
        const long row = p.y < area.top ? -1 : (p.y - area.top) / m.lineHeight;
        const long index = static_cast<long>(state.firstLine) + row;
        line = static_cast<size_t>(std::clamp<long>(index, 0, static_cast<long>(lines.size()) - 1));
    }
    // From client to text coordinates: what is scrolled off at the left counts as well.
    const int x = p.x - area.left + state.scrollX;
    size_t best = lines[line].start;
    // Measures ever longer beginnings of the line until one reaches past x. Whole beginnings are
    // measured, as in Paint, so that a click lands where the character was drawn.
    for (size_t pos = lines[line].start; pos <= lines[line].end; ++pos) {
        const int w = Width(m.hdc, Shown(state, lines[line].start, pos));
        if (w > x) {
            // Even the empty beginning is wider than x, so the point is left of the line and its
            // start is the answer.
            if (pos == lines[line].start) break;
            const int previous = pos > lines[line].start ? Width(m.hdc, Shown(state, lines[line].start, pos - 1)) : 0;
            // The nearer edge of the character wins. With characters 7 pixels wide and x = 10, the
            // edges are 7 and 14; 3 is less than 4, so the position is 1. At equal distance the
            // later one is taken.
            best = (x - previous < w - x) ? pos - 1 : pos;
            Release(m);
            return best;
        }
        best = pos;
    }
    Release(m);
    return best;
}

// Scrolls so that the caret is inside the text area.
void ShowCaretPosition(HWND hwnd, EditState& state) {
    Metrics m = Measure(state);
    const RECT area = TextArea(hwnd);
    const auto lines = Lines(state.text, Multi(hwnd));
    const size_t line = LineOf(lines, state.caret);
    if (Multi(hwnd)) {
        const size_t visible = std::max<long>(1, (area.bottom - area.top) / m.lineHeight);
        if (line < state.firstLine) state.firstLine = line;
        if (line >= state.firstLine + visible) state.firstLine = line - visible + 1;
    }
    // Sideways: always on one line; on several only with ES_AUTOHSCROLL (no word wrap here).
    if (!Multi(hwnd) || (StyleOf(hwnd) & ES_AUTOHSCROLL) != 0) {
        const int x = Width(m.hdc, Shown(state, lines[line].start, state.caret));
        // One pixel less than the area, which is the width of the caret that Paint draws, so that
        // it still shows at the right edge.
        const int width = std::max<int>(1, area.right - area.left - 1);
        // Jumps a third of the width further than needed, so that typing on does not scroll at
        // each character. With width 300 and scrollX 0, a caret at 350 gives scrollX 150 and so
        // appears at 200; moving back to 120 then gives scrollX 20 and the caret at 100.
        if (x < state.scrollX) state.scrollX = std::max(0, x - width / 3);
        else if (x > state.scrollX + width) state.scrollX = x - width + width / 3;
    }
    Release(m);
}

// A multi-line edit's bars follow its lines and the widest of them; they stay, disabled,
// while everything fits.
void UpdateBars(HWND hwnd, const EditState& state) {
    // The bars come from the style at creation. Without them the measuring of all lines below is
    // saved.
    if (!Multi(hwnd) || state.bars == 0) return;
    Metrics m = Measure(state);
    const RECT area = TextArea(hwnd);
    const auto lines = Lines(state.text, true);
    if (state.bars & WS_VSCROLL) {
        const int visible = std::max<int>(1, (area.bottom - area.top) / m.lineHeight);
        // The range counts lines and the page is the number of visible ones, so 100 lines give the
        // range 0 to 99.
        SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL | SIF_DISABLENOSCROLL, 0, static_cast<int>(lines.size()) - 1,
                        static_cast<UINT>(visible), static_cast<int>(state.firstLine), 0};
        SetScrollInfo(hwnd, SB_VERT, &info, TRUE);
    }
    if (state.bars & WS_HSCROLL) {
        int widest = 0;
        for (const Line& line : lines) widest = std::max(widest, Width(m.hdc, Shown(state, line.start, line.end)));
        const int width = std::max<int>(1, area.right - area.left);
        // Room for the caret after the end of the widest line.
        SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL | SIF_DISABLENOSCROLL, 0,
                        std::max(widest + 1, state.scrollX + width) - 1, static_cast<UINT>(width), state.scrollX, 0};
        SetScrollInfo(hwnd, SB_HORZ, &info, TRUE);
    }
    Release(m);
}

// The common end of changes to the text or the caret. The scrolling comes first because the bars
// are then set from the new firstLine and scrollX.
void Redraw(HWND hwnd, EditState& state) {
    ShowCaretPosition(hwnd, state);
    InvalidateRect(hwnd, nullptr, FALSE);
    UpdateBars(hwnd, state);
}

// WM_VSCROLL and WM_HSCROLL of the edit's own bars.
void ScrollByBar(HWND hwnd, EditState& state, bool vertical, WORD code) {
    if (!Multi(hwnd)) return;
    Metrics m = Measure(state);
    const RECT area = TextArea(hwnd);
    const int lineStep = vertical ? 1 : std::max(1, Width(m.hdc, L"x"));
    const int page = vertical ? std::max<int>(1, (area.bottom - area.top) / m.lineHeight)
                              : std::max<int>(1, area.right - area.left);
    Release(m);
    // SIF_ALL also brings nTrackPos, the full position of a dragged thumb; the scroll message
    // itself has room for just 16 bits of it.
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(hwnd, vertical ? SB_VERT : SB_HORZ, &info);
    // Steps start from the edit's own position, not from the bar's.
    int pos = vertical ? static_cast<int>(state.firstLine) : state.scrollX;
    switch (code) {
        case SB_LINEUP: pos -= lineStep; break;
        case SB_LINEDOWN: pos += lineStep; break;
        case SB_PAGEUP: pos -= page; break;
        case SB_PAGEDOWN: pos += page; break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: pos = info.nTrackPos; break;
        case SB_TOP: pos = info.nMin; break;
        case SB_BOTTOM: pos = info.nMax; break;
        // Other codes, such as the end of a scroll, change nothing.
        default: return;
    }
    // The last position is the one that shows a full page at the end: 100 lines with 20 visible
    // give 99 - 19 = 80.
    const int last = std::max(info.nMin, info.nMax - std::max(static_cast<int>(info.nPage) - 1, 0));
    pos = std::clamp(pos, 0, std::max(0, last));
    if (vertical) state.firstLine = static_cast<size_t>(pos);
    else state.scrollX = pos;
    // Not Redraw, which would scroll straight back to the caret. The caret stays where it is in
    // the text and may be out of view.
    InvalidateRect(hwnd, nullptr, FALSE);
    UpdateBars(hwnd, state);
}

// Both ends are cut to the text's length, so callers may pass positions past the end. Equal ends
// mean a plain caret without a selection.
void Select(HWND hwnd, EditState& state, size_t anchor, size_t caret) {
    state.anchor = std::min(anchor, state.text.size());
    state.caret = std::min(caret, state.text.size());
    Redraw(hwnd, state);
}

size_t SelStart(const EditState& s) { return std::min(s.anchor, s.caret); }
size_t SelEnd(const EditState& s) { return std::max(s.anchor, s.caret); }

// Replaces the selection, keeping to the limit; false when nothing changed.
bool ReplaceSelection(HWND hwnd, EditState& state, std::wstring insert) {
    // Typing, deleting, pasting, cutting and EM_REPLACESEL all change the text here. Whether the
    // edit is read-only is for callers to check; EM_REPLACESEL does not, so a program can still
    // write into a read-only edit.
    if (!Multi(hwnd)) {
        // A single line keeps only what comes before a line break.
        const size_t cut = insert.find_first_of(L"\r\n");
        if (cut != std::wstring::npos) insert.resize(cut);
    }
    const size_t start = SelStart(state);
    const size_t end = SelEnd(state);
    // The selected text is about to go, so it does not count against the limit. With limit 10, 8
    // characters of which 3 are selected, and 7 to insert, 5 remain and the insert is cut to 5.
    const size_t remaining = state.text.size() - (end - start);
    bool truncated = false;
    if (remaining + insert.size() > state.limit) {
        // The text may already be longer than the limit, and the unsigned difference would then
        // wrap around to a huge size; nothing is inserted instead.
        insert.resize(state.limit > remaining ? state.limit - remaining : 0);
        truncated = true;
    }
    const bool changed = end > start || !insert.empty();
    if (changed) {
        state.text.replace(start, end - start, insert);
        state.anchor = state.caret = start + insert.size();
        // Called directly, not sent as a message: a WM_SETTEXT to this window would end in
        // SetText, which puts the caret and the scrolling back to the start.
        DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(state.text.c_str()));
        Redraw(hwnd, state);
    }
    // The parent is told last, when text, caret and bars agree, since its handler may well read or
    // set the text at once. EN_MAXTEXT is sent even if nothing fitted and the text stayed the
    // same.
    if (truncated) NotifyParent(hwnd, EN_MAXTEXT);
    if (changed) NotifyParent(hwnd, EN_CHANGE);
    return changed;
}

// True only when the clipboard has taken the text. Cutting depends on this: it deletes the
// selection after a true result and so loses nothing when the copy fails.
bool CopySelection(HWND hwnd, const EditState& state) {
    if (state.passwordChar != 0 || SelEnd(state) == SelStart(state)) return false;  // a password never leaves
    const std::wstring piece = state.text.substr(SelStart(state), SelEnd(state) - SelStart(state));
    if (!OpenClipboard(hwnd)) return false;
    EmptyClipboard();
    // One character more for the terminating zero, which the copy below takes from c_str().
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (piece.size() + 1) * sizeof(wchar_t));
    bool done = false;
    if (void* bytes = block != nullptr ? GlobalLock(block) : nullptr) {
        std::copy(piece.c_str(), piece.c_str() + piece.size() + 1, static_cast<wchar_t*>(bytes));
        GlobalUnlock(block);
        done = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
    }
    // After a successful SetClipboardData the block belongs to the system and must not be freed;
    // in the other cases it is still ours.
    if (!done && block != nullptr) GlobalFree(block);
    CloseClipboard();
    return done;
}

void Paste(HWND hwnd, EditState& state) {
    if (ReadOnly(hwnd) || !OpenClipboard(hwnd)) return;
    std::wstring text;
    if (HANDLE block = GetClipboardData(CF_UNICODETEXT)) {
        const SIZE_T size = GlobalSize(block) / sizeof(wchar_t);
        if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(block))) {
            // Stops at the zero or at the end of the block, whichever comes first, so a block
            // without a terminator is not read past its end.
            size_t length = 0;
            while (length < size && chars[length] != 0) ++length;
            text.assign(chars, length);
            GlobalUnlock(block);
        }
    }
    // Closed before the text goes in, because ReplaceSelection notifies the parent, whose handler
    // may want the clipboard itself.
    CloseClipboard();
    ReplaceSelection(hwnd, state, text);
}

// With Shift the anchor stays and the selection grows or shrinks; without it both ends go to the
// new position and the selection is dropped.
void MoveCaret(HWND hwnd, EditState& state, size_t to) {
    const bool extend = (GetKeyState(static_cast<int>(VK_SHIFT)) & 0x8000) != 0;
    Select(hwnd, state, extend ? state.anchor : to, to);
}

// The line table is taken once, before the switch, and is out of date as soon as a case changes
// the text. VK_DELETE, the case that does so, does not use it afterwards.
void KeyDown(HWND hwnd, EditState& state, WPARAM key) {
    const auto lines = Lines(state.text, Multi(hwnd));
    const size_t line = LineOf(lines, state.caret);
    const bool extend = (GetKeyState(static_cast<int>(VK_SHIFT)) & 0x8000) != 0;
    switch (key) {
        case VK_LEFT:
            // Without Shift an arrow key first gives up the selection and puts the caret at its
            // near end, with no further step.
            if (!extend && SelStart(state) != SelEnd(state)) Select(hwnd, state, SelStart(state), SelStart(state));
            else if (state.caret > 0)
                MoveCaret(hwnd, state, state.caret >= 2 && state.text.compare(state.caret - 2, 2, L"\r\n") == 0
                                           ? state.caret - 2 : state.caret - 1);
            break;
        case VK_RIGHT:
            if (!extend && SelStart(state) != SelEnd(state)) Select(hwnd, state, SelEnd(state), SelEnd(state));
            else if (state.caret < state.text.size())
                MoveCaret(hwnd, state, state.text.compare(state.caret, 2, L"\r\n") == 0 ? state.caret + 2
                                                                                       : state.caret + 1);
            break;
        case VK_HOME: MoveCaret(hwnd, state, lines[line].start); break;
        case VK_END: MoveCaret(hwnd, state, lines[line].end); break;
        case VK_UP:
        case VK_DOWN:
        case VK_PRIOR:
        case VK_NEXT: {
            if (!Multi(hwnd)) break;
            Metrics m = Measure(state);
            const RECT area = TextArea(hwnd);
            const long page = std::max<long>(1, (area.bottom - area.top) / m.lineHeight);
            const long step = key == VK_UP ? -1 : key == VK_DOWN ? 1 : key == VK_PRIOR ? -page : page;
            // Clamped, so that Page Down near the end goes to the last line, and Up on the first
            // line stays on it.
            const auto target = static_cast<size_t>(
                std::clamp<long>(static_cast<long>(line) + step, 0, static_cast<long>(lines.size()) - 1));
            // The column is kept in pixels, as characters differ in width. It is measured anew
            // from the caret at each key press, so after passing through a short line the caret
            // stays at that line's column.
            const int x = Width(m.hdc, Shown(state, lines[line].start, state.caret));
            size_t pos = lines[target].start;
            while (pos < lines[target].end && Width(m.hdc, Shown(state, lines[target].start, pos + 1)) <= x) ++pos;
            Release(m);
            MoveCaret(hwnd, state, pos);
            break;
        }
        case VK_DELETE:
            if (ReadOnly(hwnd)) break;
            // With nothing selected, the caret moves over the next character, or over a whole
            // "\r\n", and thereby selects it; ReplaceSelection then deletes it. At the end of the
            // text the selection stays empty and nothing is changed or notified.
            if (SelStart(state) == SelEnd(state) && state.caret < state.text.size())
                state.caret += state.text.compare(state.caret, 2, L"\r\n") == 0 ? 2 : 1;
            ReplaceSelection(hwnd, state, L"");
            break;
        default: break;
    }
}

void Char(HWND hwnd, EditState& state, wchar_t ch) {
    switch (ch) {
        // Select all and copy come before the read-only test below, so they work in a read-only
        // edit too.
        case 1: Select(hwnd, state, 0, state.text.size()); return;  // Ctrl+A
        case 3: CopySelection(hwnd, state); return;                 // Ctrl+C
        case 22: Paste(hwnd, state); return;                        // Ctrl+V
        case 24:                                                    // Ctrl+X
            if (!ReadOnly(hwnd) && CopySelection(hwnd, state)) ReplaceSelection(hwnd, state, L"");
            return;
        default: break;
    }
    if (ReadOnly(hwnd)) return;
    if (ch == L'\b') {
        // The counterpart of VK_DELETE: here the anchor moves back, over a whole "\r\n" if there
        // is one, and the caret stays.
        if (SelStart(state) == SelEnd(state) && state.caret > 0)
            state.anchor = state.caret >= 2 && state.text.compare(state.caret - 2, 2, L"\r\n") == 0 ? state.caret - 2
                                                                                                   : state.caret - 1;
        ReplaceSelection(hwnd, state, L"");
        return;
    }
    // Enter arrives as "\r" alone but is stored as "\r\n", the pair that the caret and the
    // deleting keys treat as one.
    if (ch == L'\r') {
        if (Multi(hwnd)) ReplaceSelection(hwnd, state, L"\r\n");
        return;
    }
    // The control characters left over, Tab among them, are not text and are dropped.
    if (ch < 0x20 || ch == 0x7F) return;
    ReplaceSelection(hwnd, state, std::wstring(1, ch));
}

void Paint(HWND hwnd, EditState& state, HDC hdc) {
    RECT client{};
    GetClientRect(hwnd, &client);
    const bool enabled = IsWindowEnabled(hwnd) != FALSE;
    const COLORREF back = enabled && !ReadOnly(hwnd) ? GetSysColor(COLOR_WINDOW) : GetSysColor(COLOR_BTNFACE);
    // Fills the whole client area, which is why WM_ERASEBKGND does nothing and the edit is
    // invalidated without erasing.
    FillSolid(hdc, client, back);
    if ((StyleOf(hwnd) & WS_BORDER) != 0) SunkenEdge(hdc, client);
    const RECT area = TextArea(hwnd);
    // RestoreDC at the end takes back the clipping, the text colour and the background mode in one
    // go.
    SaveDC(hdc);
    IntersectClipRect(hdc, area.left, area.top, area.right, area.bottom);
    HGDIOBJ old = SelectObject(hdc, FontOr(state.font));
    TEXTMETRICW tm{};
    GetTextMetricsW(hdc, &tm);
    const int lineHeight = std::max<int>(1, tm.tmHeight);
    SetBkMode(hdc, TRANSPARENT);
    const auto lines = Lines(state.text, Multi(hwnd));
    const bool showSelection = state.focused && SelStart(state) != SelEnd(state);
    const int originX = area.left - state.scrollX;
    // A single line is centred: in an area 18 high, a 14 pixel line starts 2 below the top. An
    // area lower than the line gives 0, not a negative offset.
    int top = Multi(hwnd) ? area.top : area.top + std::max(0, (static_cast<int>(area.bottom - area.top) - lineHeight) / 2);
    for (size_t i = Multi(hwnd) ? state.firstLine : 0; i < lines.size() && top < area.bottom; ++i, top += lineHeight) {
        const Line& line = lines[i];
        const std::wstring shown = Shown(state, line.start, line.end);
        SetTextColor(hdc, enabled ? GetSysColor(COLOR_WINDOWTEXT) : GetSysColor(COLOR_GRAYTEXT));
        TextOutW(hdc, originX, top, shown.c_str(), static_cast<int>(shown.size()));
        if (showSelection) {
            // Cuts the selection to this line; a line outside it gets two equal ends and is
            // skipped. In "ab\r\nc" a selection from 1 to 5 gives 1 to 2 on the first line and 4
            // to 5 on the second.
            const size_t from = std::clamp(SelStart(state), line.start, line.end);
            const size_t to = std::clamp(SelEnd(state), line.start, line.end);
            if (to > from) {
                const int x0 = originX + Width(hdc, Shown(state, line.start, from));
                const std::wstring piece = Shown(state, from, to);
                // The line has been drawn in full already; the selected piece is covered with the
                // highlight and drawn again on top, starting at the measured width of what
                // precedes it.
                FillSolid(hdc, RECT{x0, top, x0 + Width(hdc, piece), top + lineHeight}, GetSysColor(COLOR_HIGHLIGHT));
                SetTextColor(hdc, GetSysColor(COLOR_HIGHLIGHTTEXT));
                TextOutW(hdc, x0, top, piece.c_str(), static_cast<int>(piece.size()));
            }
        }
        // The caret is a one pixel bar painted with the text, not a system caret, so a move of it
        // becomes visible only through a repaint.
        if (state.focused && LineOf(lines, state.caret) == i) {
            const int x = originX + Width(hdc, Shown(state, line.start, state.caret));
            FillSolid(hdc, RECT{x, top, x + 1, top + lineHeight}, GetSysColor(COLOR_WINDOWTEXT));
        }
    }
    SelectObject(hdc, old);
    RestoreDC(hdc, -1);
}

// Null text empties the edit. The limit is not applied, and EN_CHANGE is sent even if the new text
// equals the old.
LRESULT SetText(HWND hwnd, EditState& state, LPCWSTR text) {
    state.text = text != nullptr ? text : L"";
    if (!Multi(hwnd)) {
        const size_t cut = state.text.find_first_of(L"\r\n");
        if (cut != std::wstring::npos) state.text.resize(cut);
    }
    state.anchor = state.caret = 0;
    state.scrollX = 0;
    state.firstLine = 0;
    DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(state.text.c_str()));
    Redraw(hwnd, state);
    NotifyParent(hwnd, EN_CHANGE);
    return TRUE;
}

LRESULT CALLBACK EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    EditState* state = TrackState<EditState>(hwnd, message);
    if (state == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
        case WM_NCCREATE: {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            // A multi-line edit gets no password character, here or by EM_SETPASSWORDCHAR.
            if ((static_cast<DWORD>(create->style) & ES_PASSWORD) != 0 && (create->style & ES_MULTILINE) == 0)
                state->passwordChar = L'*';
            if ((create->style & ES_MULTILINE) != 0)
                state->bars = static_cast<DWORD>(create->style) & (WS_HSCROLL | WS_VSCROLL);
            // The initial text is stored directly, not through SetText, so creating the edit sends
            // no EN_CHANGE. A name that is a resource number and not a pointer must not be read as
            // a string.
            if (create->lpszName != nullptr && !IS_INTRESOURCE(create->lpszName)) {
                state->text = create->lpszName;
                if ((create->style & ES_MULTILINE) == 0) {
                    const size_t cut = state->text.find_first_of(L"\r\n");
                    if (cut != std::wstring::npos) state->text.resize(cut);
                }
            }
            return DefWindowProcW(hwnd, message, wParam, lParam);
        }
        case WM_CREATE: UpdateBars(hwnd, *state); return 0;
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: return PaintWindow(hwnd, [&](HDC hdc) { Paint(hwnd, *state, hdc); });
        case WM_SETFONT:
            state->font = reinterpret_cast<HFONT>(wParam);
            // Another font changes the line height and the widths, and with them the page and
            // range of the bars.
            UpdateBars(hwnd, *state);
            if (LOWORD(static_cast<DWORD_PTR>(lParam)) != 0) InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(state->font);
        case WM_SETTEXT: return SetText(hwnd, *state, reinterpret_cast<LPCWSTR>(lParam));
        case WM_GETTEXTLENGTH: return static_cast<LRESULT>(state->text.size());
        case WM_GETTEXT: {
            auto* buffer = reinterpret_cast<LPWSTR>(lParam);
            if (buffer == nullptr || wParam == 0) return 0;
            // The buffer size includes the terminating zero: a buffer of 5 receives 4 characters
            // of "abcdef", and 4 is returned.
            const size_t count = std::min<size_t>(state->text.size(), wParam - 1);
            std::copy_n(state->text.c_str(), count, buffer);
            buffer[count] = L'\0';
            return static_cast<LRESULT>(count);
        }
        case WM_ENABLE: InvalidateRect(hwnd, nullptr, FALSE); return 0;
        case WM_GETDLGCODE: {
            LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
            const auto* msg = reinterpret_cast<const MSG*>(lParam);
            // Claims Enter from the dialog, which would otherwise press its default button. Only
            // Enter is claimed this way, so Escape and Tab still work in the dialog.
            if (Multi(hwnd) && (StyleOf(hwnd) & ES_WANTRETURN) != 0 && msg != nullptr &&
                ((msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) ||
                 (msg->message == WM_CHAR && msg->wParam == L'\r')))
                code |= DLGC_WANTALLKEYS;
            return code;
        }
        case WM_SETFOCUS:
            state->focused = true;
            Redraw(hwnd, *state);
            NotifyParent(hwnd, EN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            state->focused = false;
            state->selecting = false;
            InvalidateRect(hwnd, nullptr, FALSE);
            NotifyParent(hwnd, EN_KILLFOCUS);
            return 0;
        case WM_LBUTTONDOWN: {
            // The focus comes first: WM_SETFOCUS may scroll to the old caret, and the click has to
            // be matched with the text as it stands after that.
            if (GetFocus() != hwnd) SetFocus(hwnd);
            const size_t pos = PositionAt(hwnd, *state, PointOf(lParam));
            Select(hwnd, *state, (wParam & MK_SHIFT) != 0 ? state->anchor : pos, pos);
            state->selecting = true;
            // With the capture, moves and the release arrive here even when the mouse leaves the
            // edit.
            SetCapture(hwnd);
            return 0;
        }
        case WM_MOUSEMOVE:
            if (state->selecting) Select(hwnd, *state, state->anchor, PositionAt(hwnd, *state, PointOf(lParam)));
            return 0;
        case WM_LBUTTONUP:
            if (state->selecting) {
                // Cleared before ReleaseCapture, which itself sends WM_CAPTURECHANGED to this
                // window.
                state->selecting = false;
                if (GetCapture() == hwnd) ReleaseCapture();
            }
            return 0;
        case WM_CAPTURECHANGED: state->selecting = false; return 0;
        case WM_MOUSEWHEEL:
            if (Multi(hwnd)) {
                // Turning the wheel up by one notch gives 120 and so -3, three lines towards the
                // start.
                const long lines = -static_cast<short>(HIWORD(wParam)) / WHEEL_DELTA * 3;
                SendMessageW(hwnd, EM_LINESCROLL, 0, lines);
            }
            return 0;
        case WM_KEYDOWN: KeyDown(hwnd, *state, wParam); return 0;
        case WM_CHAR: Char(hwnd, *state, static_cast<wchar_t>(wParam)); return 0;
        case EM_GETSEL: {
            if (wParam != 0) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(SelStart(*state));
            if (lParam != 0) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(SelEnd(*state));
            // The return value has 16 bits for each end, so larger positions are given as 65535;
            // the pointers receive them in full.
            return MAKELPARAM(static_cast<WORD>(std::min<size_t>(SelStart(*state), 0xFFFF)),
                              static_cast<WORD>(std::min<size_t>(SelEnd(*state), 0xFFFF)));
        }
        case EM_SETSEL: {
            // Through int first, so that a -1 passed as 32 bits is still negative in a 64-bit
            // parameter.
            const auto start = static_cast<long>(static_cast<int>(wParam));
            const auto end = static_cast<long>(static_cast<int>(lParam));
            if (start < 0) {  // no selection: the caret stays
                Select(hwnd, *state, state->caret, state->caret);
                return 0;
            }
            const size_t size = state->text.size();
            const size_t a = std::min<size_t>(static_cast<size_t>(start), size);
            // A negative end means the end of the text, so 0 and -1 select everything. Start may
            // be greater than end: 5 and 2 put the anchor at 5 and the caret at 2.
            const size_t b = end < 0 ? size : std::min<size_t>(static_cast<size_t>(end), size);
            Select(hwnd, *state, a, b);
            return 0;
        }
        case EM_REPLACESEL:
            ReplaceSelection(hwnd, *state, lParam != 0 ? std::wstring(reinterpret_cast<LPCWSTR>(lParam)) : L"");
            return 0;
        case EM_LIMITTEXT:
            // Zero asks for the largest limit, not for an empty edit. Text that is already longer
            // is left as it is.
            state->limit = wParam == 0 ? 0x7FFFFFFE : static_cast<size_t>(wParam);
            return 0;
        case EM_GETLIMITTEXT: return static_cast<LRESULT>(state->limit);
        case EM_SETREADONLY: {
            const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
            // The style bit is the only record of this; ReadOnly looks it up each time, so nothing
            // else has to be updated.
            SetWindowLongPtrW(hwnd, GWL_STYLE, wParam != 0 ? style | static_cast<LONG_PTR>(ES_READONLY)
                                                           : style & ~static_cast<LONG_PTR>(ES_READONLY));
            InvalidateRect(hwnd, nullptr, FALSE);
            return TRUE;
        }
        case EM_SETPASSWORDCHAR:
            // Zero shows the text itself again, and also lets it be copied.
            if (!Multi(hwnd)) state->passwordChar = static_cast<wchar_t>(wParam);
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        case EM_GETPASSWORDCHAR: return static_cast<LRESULT>(state->passwordChar);
        case EM_GETLINECOUNT: return static_cast<LRESULT>(Lines(state->text, Multi(hwnd)).size());
        case EM_GETFIRSTVISIBLELINE: return Multi(hwnd) ? static_cast<LRESULT>(state->firstLine) : 0;
        case EM_LINESCROLL: {
            if (!Multi(hwnd)) return FALSE;
            const long count = static_cast<long>(Lines(state->text, true).size());
            // Moves the view and not the caret, so Redraw, which would bring the caret back into
            // view, is not used here.
            state->firstLine = static_cast<size_t>(
                std::clamp<long>(static_cast<long>(state->firstLine) + static_cast<long>(lParam), 0, count - 1));
            InvalidateRect(hwnd, nullptr, FALSE);
            UpdateBars(hwnd, *state);
            return TRUE;
        }
        case WM_VSCROLL:
        case WM_HSCROLL: ScrollByBar(hwnd, *state, message == WM_VSCROLL, LOWORD(wParam)); return 0;
        case WM_SIZE:
            ShowCaretPosition(hwnd, *state);
            UpdateBars(hwnd, *state);
            return 0;
        case EM_SCROLLCARET: Redraw(hwnd, *state); return TRUE;
        case WM_COPY: CopySelection(hwnd, *state); return 0;
        case WM_CUT:
            if (!ReadOnly(hwnd) && CopySelection(hwnd, *state)) ReplaceSelection(hwnd, *state, L"");
            return 0;
        case WM_PASTE: Paste(hwnd, *state); return 0;
        case WM_CLEAR:
            if (!ReadOnly(hwnd)) ReplaceSelection(hwnd, *state, L"");
            return 0;
        default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

// Hands out the procedure, which is itself local to this file, for use as the window procedure of
// a class.
WNDPROC EditProcedure() { return &EditProc; }

}  // namespace platform::controls
