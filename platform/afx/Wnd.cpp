/*
 * Ties window objects to handles through a window property and routes an attached window's
 * messages through the virtual WindowProc to the procedure behind it. Windows of the class
 * registered here are attached by Procedure at their first message, so the object sees its own
 * creation; windows of other classes are subclassed by Attach once they exist. Notifications are
 * offered to the child's object before the parent handles them: WM_NOTIFY in Procedure, WM_COMMAND
 * and WM_DRAWITEM in the base WindowProc. WM_NCDESTROY cuts the tie.
 */
#include "platform/afx/Wnd.h"

#include <vector>

#include "platform/user/CommCtrl.h"

namespace {

constexpr const wchar_t* kObjectProp = L"DezoduAfxWnd";
constexpr const wchar_t* kClassName = L"DezoduAfxWnd";

// The object whose CreateEx is under way. Procedure takes it and sets it to null, which is how
// CreateEx learns that the attachment has already happened.
thread_local CWnd* t_creating = nullptr;

const wchar_t* OwnClass(WNDPROC proc) {
    // Registration is tried once per process; a failure is remembered, and later calls return null
    // as well.
    static const bool registered = [proc] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = proc;
        wc.lpszClassName = kClassName;
        return RegisterClassW(&wc) != 0;
    }();
    return registered ? kClassName : nullptr;
}

}  // namespace

CWnd::~CWnd() {
    // Derived parts are already gone here, so messages sent during this destruction reach CWnd's
    // own virtuals, not the overrides.
    if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
    return hwnd != nullptr ? static_cast<CWnd*>(::GetPropW(hwnd, kObjectProp)) : nullptr;
}

void CWnd::Attach(HWND hwnd) {
    m_hWnd = hwnd;
    ::SetPropW(hwnd, kObjectProp, this);
    m_superProc = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Procedure)));
    // If Procedure was already installed, chaining to it would recurse without end; null selects
    // ::DefWindowProcW instead.
    if (m_superProc == &Procedure) m_superProc = nullptr;
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect,
                    CWnd* parent, UINT id) {
    if (m_hWnd != nullptr) return FALSE;
    CREATESTRUCTW cs{nullptr, nullptr, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                     parent != nullptr ? parent->m_hWnd : nullptr, rect.bottom - rect.top, rect.right - rect.left,
                     rect.top, rect.left, static_cast<LONG>(style), windowName, className, exStyle};
    // Runs before a null class name is replaced, so an override can still supply a class.
    if (!PreCreateWindow(cs)) return FALSE;
    if (cs.lpszClass == nullptr) cs.lpszClass = OwnClass(&Procedure);
    t_creating = this;
    HWND hwnd = ::CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x, cs.y,
                                  cs.cx, cs.cy, cs.hwndParent, cs.hMenu, nullptr, nullptr);
    const bool attachedEarly = t_creating == nullptr;
    // Cleared so that a later window cannot be tied to this object by mistake.
    t_creating = nullptr;
    if (hwnd == nullptr) {
        // Procedure may have stored the handle before creation failed.
        m_hWnd = nullptr;
        return FALSE;
    }
    if (!attachedEarly) Attach(hwnd);  // a class of another procedure: attached after creation
    return TRUE;
}

BOOL CWnd::SubclassWindow(HWND hwnd) {
    // A second object on the same window would overwrite the first one's property.
    if (m_hWnd != nullptr || !::IsWindow(hwnd) || FromHandlePermanent(hwnd) != nullptr) return FALSE;
    Attach(hwnd);
    return TRUE;
}

HWND CWnd::UnsubclassWindow() {
    HWND hwnd = m_hWnd;
    if (hwnd == nullptr) return nullptr;
    // Without a previous procedure, Procedure stays installed and, finding no object, falls back
    // to ::DefWindowProcW.
    if (m_superProc != nullptr) ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_superProc));
    ::RemovePropW(hwnd, kObjectProp);
    m_superProc = nullptr;
    m_hWnd = nullptr;
    return hwnd;
}

std::wstring CWnd::WindowText(HWND hwnd) {
    if (hwnd == nullptr) return {};
    const auto length = static_cast<int>(::SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
    // One extra element holds the terminator: a text of 4 characters needs a buffer of 5.
    std::vector<wchar_t> buffer(static_cast<size_t>(length) + 1, L'\0');
    const int got = ::GetWindowTextW(hwnd, buffer.data(), length + 1);
    return std::wstring(buffer.data(), static_cast<size_t>(got > 0 ? got : 0));
}

BOOL CWnd::DestroyWindow() { return m_hWnd != nullptr ? ::DestroyWindow(m_hWnd) : FALSE; }

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (ReflectChildNotify(m_hWnd, message, wParam, lParam, &result)) return result;
    return DefWindowProc(message, wParam, lParam);
}

BOOL CWnd::PreCreateWindow(CREATESTRUCTW&) { return TRUE; }

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

BOOL CWnd::WalkPreTranslateTree(HWND stop, MSG* msg) {
    if (msg == nullptr) return FALSE;
    for (HWND hwnd = msg->hwnd; hwnd != nullptr; hwnd = ::GetParent(hwnd)) {
        CWnd* wnd = FromHandlePermanent(hwnd);
        if (wnd != nullptr && wnd->PreTranslateMessage(msg)) return TRUE;
        // Tested after the offer, so `stop` gets its turn too; a null `stop` lets the walk run to
        // the top.
        if (hwnd == stop) break;
    }
    return FALSE;
}

BOOL CWnd::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT*) { return FALSE; }

BOOL CWnd::ReflectChildNotify(HWND parent, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    HWND child = nullptr;
    switch (message) {
        // Menu and accelerator commands carry 0 here, so they are not reflected.
        case WM_COMMAND: child = reinterpret_cast<HWND>(lParam); break;
        case WM_DRAWITEM:
            if (lParam != 0) child = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)->hwndItem;
            break;
        default: return FALSE;
    }
    if (child == nullptr || child == parent || ::GetParent(child) != parent) return FALSE;
    CWnd* wnd = FromHandlePermanent(child);
    LRESULT local = 0;
    if (wnd == nullptr || !wnd->OnChildNotify(message, wParam, lParam, &local)) return FALSE;
    if (result != nullptr) *result = local;
    return TRUE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_superProc != nullptr) return ::CallWindowProcW(m_superProc, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

LRESULT CALLBACK CWnd::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* wnd = FromHandlePermanent(hwnd);
    if (wnd == nullptr && t_creating != nullptr) {
        // The first message of a window of our own class: attach before it is handled.
        wnd = t_creating;
        // Cleared before the message is handled, so windows created by its handler are not taken
        // for this one.
        t_creating = nullptr;
        wnd->m_hWnd = hwnd;
        ::SetPropW(hwnd, kObjectProp, wnd);
        wnd->m_superProc = nullptr;
    }
    if (wnd == nullptr) return ::DefWindowProcW(hwnd, message, wParam, lParam);
    if (message == WM_NOTIFY && lParam != 0) {
        // The control's own object sees its notification first.
        CWnd* child = FromHandlePermanent(reinterpret_cast<const NMHDR*>(lParam)->hwndFrom);
        LRESULT reflected = 0;
        if (child != nullptr && child != wnd && child->OnChildNotify(message, wParam, lParam, &reflected))
            return reflected;
    }
    const LRESULT result = wnd->WindowProc(message, wParam, lParam);
    // Detaching waits until WindowProc has returned, so handlers of WM_NCDESTROY still have
    // m_hWnd. PostNcDestroy comes last and the object is not touched after it, so an override may
    // delete it.
    if (message == WM_NCDESTROY) {
        ::RemovePropW(hwnd, kObjectProp);
        wnd->m_hWnd = nullptr;
        wnd->m_superProc = nullptr;
        wnd->PostNcDestroy();
    }
    return result;
}
