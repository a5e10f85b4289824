/*
 * Runs the artwork window as a partner of its dialog: activation, moves and stacking that reach
 * this window are passed on or matched to the dialog. Moving uses the system's caption drag, while
 * resizing is done by hand. A press on an image with a hit kind records the start point, rectangle
 * and size limits, each mouse move derives a new rectangle from them, and the button's release
 * ends the drag. The dialog may be gone while this window still gets messages, so handlers check
 * that it exists before they use it.
 */
#include "jovixserv/skin/SkinBackgroundDlg.h"

#include <string>

#include "jovixserv/skin/SkinBaseDialog.h"
#include "platform/kernel/Thread.h"

namespace {

constexpr int kEdgeBits = SKIN_TOP | SKIN_BOTTOM | SKIN_LEFT | SKIN_RIGHT;

// The halves are signed: on a monitor left of the primary one, a low word of 0xFFF6 must read as
// -10, not 65526.
POINT PointOf(LPARAM lParam) { return POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))}; }

}  // namespace

// The window is destroyed first, because a class cannot be unregistered while a window of it still
// exists.
CSkinBackgroundDlg::~CSkinBackgroundDlg() {
    if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
    // The class carries the object's address in its name: it goes with the object, so that
    // a later object at the same address can register it again.
    if (!m_className.empty()) ::UnregisterClassW(m_className.c_str(), nullptr);
}

// Meant for one window per object: once the class is registered, a second call returns FALSE, as
// the name made from the address stays taken until the destructor.
BOOL CSkinBackgroundDlg::CreateEx(const RECT& rect, CSkinBaseDialog* owner) {
    m_layeredWidth = -1;
    m_layeredHeight = -1;
    const std::wstring name = std::to_wstring(reinterpret_cast<std::uintptr_t>(this));
    WNDCLASSW wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.lpszClassName = name.c_str();
    if (::RegisterClassW(&wc) == 0) return FALSE;
    m_className = name;
    // Set before the window is made, so that messages handled during creation already find the
    // dialog.
    m_owner = owner;
    // Never activated itself: a press on the artwork activates the dialog (which keeps its
    // focused control), so typing goes on where it was.
    return CWnd::CreateEx(WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, name.c_str(), L"", WS_POPUP | WS_VISIBLE, rect, nullptr,
                          0);
}

void CSkinBackgroundDlg::ActivateOwner() {
    if (!OwnerExists()) return;
    // The dialog puts the focus back on its control as it activates.
    if (::GetActiveWindow() != m_owner->GetSafeHwnd()) ::SetActiveWindow(m_owner->GetSafeHwnd());
}

bool CSkinBackgroundDlg::OwnerExists() const {
    return m_owner != nullptr && m_owner->GetSafeHwnd() != nullptr && ::IsWindow(m_owner->GetSafeHwnd());
}

LRESULT CSkinBackgroundDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_MOVE: {
            const LRESULT result = CWnd::WindowProc(message, wParam, lParam);
            if (!OwnerExists()) return result;
            CSkinBaseDialog::AlignTopLeft(m_owner->GetSafeHwnd(), m_hWnd);
            return result;
        }
        case WM_WINDOWPOSCHANGING:
        case WM_WINDOWPOSCHANGED:
            // The system uses the value written here during WM_WINDOWPOSCHANGING, so a change of
            // stacking order puts this window directly behind the dialog.
            if (OwnerExists() && lParam != 0)
                reinterpret_cast<WINDOWPOS*>(lParam)->hwndInsertAfter = m_owner->GetSafeHwnd();
            break;
        case WM_MOVING:
            // The rectangle is the proposed screen position, handed over by pointer, so the dialog
            // can adjust it before the move takes effect.
            if (OwnerExists()) return m_owner->OnMoving(reinterpret_cast<RECT*>(lParam));
            break;
        case WM_NCLBUTTONDOWN:
            if (OwnerExists()) {
                ActivateOwner();
                m_owner->OnNcLButtonDown(wParam);
                // For a press on the caption the default handling runs the whole move loop and
                // returns only when the drag is over, so the stacking order is restored after it.
                const LRESULT result = CWnd::WindowProc(message, wParam, lParam);
                CSkinBaseDialog::RestoreZOrder();
                return result;
            }
            break;
        case WM_ACTIVATE: {
            const LRESULT result = CWnd::WindowProc(message, wParam, lParam);
            if (!OwnerExists()) return result;
            // Activation that lands here goes on to the dialog; losing it is left alone, so
            // that the two windows never take activation back from each other.
            const WORD state = LOWORD(wParam);
            if ((state == WA_ACTIVE || state == WA_CLICKACTIVE) &&
                reinterpret_cast<HWND>(lParam) != m_owner->GetSafeHwnd())
                ::SetForegroundWindow(m_owner->GetSafeHwnd());
            CSkinBaseDialog::RestoreZOrder();
            return result;
        }
        case WM_NCHITTEST: {
            if (!OwnerExists()) break;
            POINT at = PointOf(lParam);
            ::ScreenToClient(m_hWnd, &at);
            const int index = m_owner->ImageAt(at);
            // HTCLIENT makes the press arrive as WM_LBUTTONDOWN, which starts the resize;
            // HTCAPTION leaves it to the system, which moves the window. Image 0 counts as caption
            // here whatever its hit kind.
            if (index > 0 && (m_owner->Image(index)->hitKind & kEdgeBits) != 0) return HTCLIENT;
            return HTCAPTION;
        }
        case WM_SETCURSOR: {
            if (!OwnerExists()) break;
            POINT at{};
            ::GetCursorPos(&at);
            ::ScreenToClient(m_hWnd, &at);
            const int index = m_owner->ImageAt(at);
            if (index >= 0) {
                if (LPCWSTR cursor = CSkinBaseDialog::CursorForHitKind(m_owner->Image(index)->hitKind)) {
                    ::SetCursor(::LoadCursorW(nullptr, cursor));
                    return TRUE;
                }
            }
            break;
        }
        case WM_LBUTTONDOWN: {
            if (!OwnerExists()) break;
            ActivateOwner();
            const int index = m_owner->ImageAt(PointOf(lParam));
            if (index < 0 || m_owner->Image(index)->hitKind == 0) break;
            m_dragHitKind = m_owner->Image(index)->hitKind;
            m_dragging = 1;
            ::GetCursorPos(&m_dragPoint);
            m_owner->GetPngImagesRect(&m_dragRect);
            ::SetCapture(m_hWnd);
            // The dialog fills in its limits through the pointer. A maximum left at zero is
            // replaced by the current size: with artwork 400 wide and no maximum width given,
            // DragRect gets 400.
            m_sizeLimits = MINMAXINFO{};
            ::SendMessageW(m_owner->GetSafeHwnd(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&m_sizeLimits));
            if (m_sizeLimits.ptMaxTrackSize.x <= 0) m_sizeLimits.ptMaxTrackSize.x = m_dragRect.right - m_dragRect.left;
            if (m_sizeLimits.ptMaxTrackSize.y <= 0) m_sizeLimits.ptMaxTrackSize.y = m_dragRect.bottom - m_dragRect.top;
            return 0;
        }
        case WM_MOUSEMOVE: {
            if (m_dragging == 0 || !OwnerExists()) break;
            // Worked out in screen coordinates, because client coordinates shift whenever the drag
            // moves the left or top edge.
            POINT at = PointOf(lParam);
            ::ClientToScreen(m_hWnd, &at);
            POINT cursor{};
            ::GetCursorPos(&cursor);
            // Each resize repaints two windows and sleeps, so the cursor may have gone on by now;
            // only a move that still matches its real position is worth the cost.
            if (cursor.x != at.x || cursor.y != at.y) return 0;  // a stale move
            if (m_dragHitKind == SKIN_MOVE) return 0;            // moving goes through HTCAPTION
            const POINT d{at.x - m_dragPoint.x, at.y - m_dragPoint.y};
            const RECT r = CSkinBaseDialog::DragRect(m_dragRect, d, m_dragHitKind, m_sizeLimits);
            RECT window{};
            ::GetWindowRect(m_hWnd, &window);
            // Nothing is stored on this path, so the next offset still counts from the last resize
            // that was applied.
            if (::EqualRect(&r, &window)) return 0;
            m_owner->LayoutImages(SIZE{r.right - r.left, r.bottom - r.top});
            ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
            ::MoveWindow(m_hWnd, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
            // Point and rectangle advance together, so an offset is never counted twice: after a
            // press at x 500, applied moves to 510 and 515 give d.x 10 and then 5, not 15.
            m_dragPoint = at;
            m_dragRect = r;
            ::MoveWindow(m_owner->GetSafeHwnd(), r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
            ::RedrawWindow(m_owner->GetSafeHwnd(), nullptr, nullptr,
                           RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            ::Sleep(20);
            return 0;
        }
        case WM_LBUTTONUP:
            if (m_dragging != 0) {
                ::ReleaseCapture();
                m_dragging = 0;
            }
            ActivateOwner();
            return 0;
        default: break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}
