#include "jovixserv/skin/HookWnd.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace {

constexpr const wchar_t* kFirstHookProp = L"FirstHookWnd";

std::recursive_mutex& ChainLock() {
    static std::recursive_mutex lock;
    return lock;
}

// The windows that carry the common hook procedure, each with the procedure behind it.
// Guarded by ChainLock().
std::map<HWND, WNDPROC>& BaseProcedures() {
    static std::map<HWND, WNDPROC> bases;
    return bases;
}

std::uint64_t g_lastSerial = 0;  // guarded by ChainLock()

}  // namespace

CHookWnd::CHookWnd(int autoDelete) : m_autoDelete(autoDelete) {}

CHookWnd::~CHookWnd() { UnhookWindow(); }

CHookWnd* CHookWnd::FirstHook(HWND window) {
    std::lock_guard guard(ChainLock());
    return window != nullptr ? static_cast<CHookWnd*>(::GetPropW(window, kFirstHookProp)) : nullptr;
}

bool CHookWnd::HookWindow(CWnd* window) { return window != nullptr && HookWindow(window->GetSafeHwnd()); }

bool CHookWnd::HookWindow(HWND window) {
    {
        std::lock_guard guard(ChainLock());
        if (m_hWnd != nullptr || window == nullptr || !::IsWindow(window)) return false;
        CHookWnd* first = FirstHook(window);
        auto& bases = BaseProcedures();
        auto base = bases.find(window);
        if (base == bases.end()) {
            const LONG_PTR previous =
                ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HookProcedure));
            if (previous == 0) return false;
            base = bases.emplace(window, reinterpret_cast<WNDPROC>(previous)).first;
        }
        // Otherwise our procedure is in place already, possibly under someone else's
        // subclass: it must not be installed a second time, or messages would pass the
        // chain twice.
        m_baseProc = base->second;
        m_next = first;
        m_hWnd = window;
        m_serial = ++g_lastSerial;
        ::SetPropW(window, kFirstHookProp, this);
    }
    OnHook(window);
    return true;
}

HWND CHookWnd::UnhookWindow() {
    HWND window = nullptr;
    {
        std::lock_guard guard(ChainLock());
        window = m_hWnd;
        if (window == nullptr) return nullptr;
        CHookWnd* first = FirstHook(window);
        if (first == this) {
            if (m_next != nullptr) {
                ::SetPropW(window, kFirstHookProp, m_next);
            } else {
                ::RemovePropW(window, kFirstHookProp);
                // Give the window its procedure back, unless a later subclass sits over ours:
                // that one stays, and ours stays under it passing messages through.
                auto& bases = BaseProcedures();
                auto base = bases.find(window);
                if (base != bases.end() &&
                    ::GetWindowLongPtrW(window, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&HookProcedure)) {
                    ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(base->second));
                    bases.erase(base);
                }
            }
        } else {
            for (CHookWnd* hook = first; hook != nullptr; hook = hook->m_next) {
                if (hook->m_next == this) {
                    hook->m_next = m_next;
                    break;
                }
            }
        }
        m_hWnd = nullptr;
        m_baseProc = nullptr;
        m_next = nullptr;
    }
    OnUnhook(window);
    return window;
}

LRESULT CALLBACK CHookWnd::HookProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC base = nullptr;
    std::uint64_t newest = 0;
    {
        std::lock_guard guard(ChainLock());
        auto found = BaseProcedures().find(hwnd);
        if (found != BaseProcedures().end()) base = found->second;
        newest = g_lastSerial;
    }
    // Each hook that was on the window when the message came gets it once, newest first.
    // A hook may unhook (and delete) itself or others while it handles the message, so the
    // next one is looked up again from the front of the chain each time.
    std::vector<std::uint64_t> offered;
    bool handled = false;
    LRESULT result = 0;
    for (;;) {
        CHookWnd* hook = nullptr;
        {
            std::lock_guard guard(ChainLock());
            for (CHookWnd* h = FirstHook(hwnd); h != nullptr; h = h->m_next) {
                if (h->m_serial <= newest && std::find(offered.begin(), offered.end(), h->m_serial) == offered.end()) {
                    hook = h;
                    break;
                }
            }
        }
        if (hook == nullptr) break;
        offered.push_back(hook->m_serial);
        LRESULT own = 0;
        if (hook->WindowProc(hwnd, message, wParam, lParam, &own)) {
            handled = true;
            result = own;
            break;
        }
    }
    if (!handled)
        result = base != nullptr ? ::CallWindowProcW(base, hwnd, message, wParam, lParam)
                                 : ::DefWindowProcW(hwnd, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        for (;;) {
            CHookWnd* hook = FirstHook(hwnd);
            if (hook == nullptr) break;
            hook->UnhookWindow();
            if (hook->m_autoDelete != 0) delete hook;
        }
        std::lock_guard guard(ChainLock());
        BaseProcedures().erase(hwnd);
    }
    return result;
}
