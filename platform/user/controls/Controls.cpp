// Registration of the control classes and the helpers they share.
#include "platform/user/controls/Controls.h"
#include "platform/user/CommCtrl.h"
#include "platform/kernel/LastError.h"

#include <algorithm>
#include <cwchar>

void InitCommonControls() {
    // The static initializer runs once, on the first call, even with several threads calling;
    // later calls register nothing again.
    static const bool registered = [] {
        platform::RegisterHeaderClass();
        platform::RegisterListViewClass();
        platform::RegisterTabControlClass();
        platform::RegisterToolTipClass();
        platform::RegisterStatusBarClass();
        return true;
    }();
    (void)registered;
}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
    // The class mask only has to be nonzero. Its individual bits are not examined, so every
    // accepted call registers the same set of classes.
    if (init == nullptr || init->dwSize != sizeof(INITCOMMONCONTROLSEX) || init->dwICC == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    InitCommonControls();
    platform::RegisterControlClasses();
    return TRUE;
}

namespace platform {

void RegisterControlClass(WNDPROC procedure, LPCWSTR name, UINT style) {
    // Fields not set below stay zero, including cbWndExtra, so a class registered here has no
    // extra window bytes in which to keep a state pointer.
    WNDCLASSW wc{};
    wc.lpfnWndProc = procedure;
    wc.lpszClassName = name;
    wc.style = style;
    RegisterClassW(&wc);
}

// Fills the common header and sends it to the parent, returning the parent's answer, or 0 without
// a parent. A caller with a larger notification structure passes its leading NMHDR; since the send
// is synchronous, that structure can live on the caller's stack.
LRESULT SendNotify(HWND from, UINT code, NMHDR* header) {
    header->hwndFrom = from;
    header->idFrom = static_cast<UINT_PTR>(GetWindowLongPtrW(from, GWLP_ID));
    header->code = code;
    HWND parent = GetParent(from);
    if (parent == nullptr) return 0;
    return SendMessageW(parent, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header));
}

LRESULT StoreFont(HWND hwnd, HFONT& font, WPARAM wParam, LPARAM lParam) {
    // Only the handle is kept; the previous font is not deleted here. The low word of lParam is
    // the sender's redraw flag.
    font = reinterpret_cast<HFONT>(wParam);
    if (LOWORD(static_cast<DWORD_PTR>(lParam)) != 0) InvalidateRect(hwnd, nullptr, FALSE);
    return 0;
}

void FillSolid(HDC hdc, const RECT& rect, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(hdc, &rect, brush);
    // The brush lives for this one fill, so repeated painting does not pile up GDI objects.
    DeleteObject(brush);
}

void Frame3d(HDC hdc, const RECT& rect, COLORREF topLeft, COLORREF bottomRight) {
    FillSolid(hdc, RECT{rect.left, rect.top, rect.right, rect.top + 1}, topLeft);
    FillSolid(hdc, RECT{rect.left, rect.top, rect.left + 1, rect.bottom}, topLeft);
    // Drawn after the top and left strips, which run the full length, so these two overwrite the
    // shared corners with bottomRight.
    FillSolid(hdc, RECT{rect.left, rect.bottom - 1, rect.right, rect.bottom}, bottomRight);
    FillSolid(hdc, RECT{rect.right - 1, rect.top, rect.right, rect.bottom}, bottomRight);
}

// Draws one vertically centred line in the font already selected, cutting long text with an
// ellipsis and showing ampersands literally. The background mode and text colour stay changed
// afterwards.
void DrawLine(HDC hdc, const std::wstring& text, RECT rect, COLORREF color, UINT format) {
    if (text.empty() || rect.right <= rect.left) return;
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, color);
    DrawTextW(hdc, text.c_str(), static_cast<int>(text.size()), &rect,
              format | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
}

int CopyOut(const std::wstring& text, LPWSTR buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    // One place is reserved for the terminator: "Hello" with size 4 copies min(5, 3) = 3
    // characters, stores "Hel" and returns 3.
    const int length = std::min(static_cast<int>(text.size()), size - 1);
    std::wmemcpy(buffer, text.data(), static_cast<size_t>(length));
    buffer[length] = L'\0';
    return length;
}

}  // namespace platform
