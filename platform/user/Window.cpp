/*
 * Registers window classes, creates and destroys windows, and reads and changes their attributes
 * and text. A class goes into a process-wide table under its case-folded name; creating a window
 * looks the class up, enters a record in the window table, sends WM_NCCREATE and WM_CREATE, and
 * then publishes the window in the directory that other processes read. Destruction undoes this in
 * a fixed order and runs only on the thread that owns the window. Calls on another process's
 * window are answered from that directory or by its owner, while changes to such a window are
 * refused.
 */
#include "platform/user/Window.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <map>

#include "platform/kernel/LastError.h"
#include "platform/kernel/Thread.h"
#include "platform/user/CrossProcess.h"
#include "platform/user/DisplayDriver.h"
#include "platform/user/UserInternal.h"
#include "platform/user/WindowState.h"

namespace platform {
namespace {

// Makes the key of the class table. Registration, lookup by name and removal must all use it, or a
// class entered as "MyView" would not be found as "MYVIEW".
std::wstring FoldCase(std::wstring_view name) {
    std::wstring folded(name);
    for (auto& c : folded) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return folded;
}

// One table for the whole process, shared by all threads. The lock covers the map and the atom
// counter together, so a name and its atom are given out in one step.
struct ClassRegistry {
    std::mutex lock;
    std::map<std::wstring, std::shared_ptr<WindowClass>> byName;  // guarded by `lock`
    ATOM nextAtom = 0xC000;                                       // guarded by `lock`
};

// Allocated once and never freed, so the table outlives static destructors and code that runs late
// at exit can still look up classes.
ClassRegistry& Classes() {
    static auto* registry = new ClassRegistry;
    return *registry;
}

// The caller must hold the registry's lock. A value below 0x10000 is taken as an atom and found by
// walking the whole map; anything else is read as a pointer to a name. A null pointer counts as
// atom 0, which is below the first atom given out, 0xC000.
std::shared_ptr<WindowClass> FindLocked(ClassRegistry& registry, LPCWSTR nameOrAtom) {
    if (IS_INTRESOURCE(nameOrAtom)) {
        const auto atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(nameOrAtom));
        for (const auto& [name, cls] : registry.byName)
            if (cls->atom == atom) return cls;
        return nullptr;
    }
    auto it = registry.byName.find(FoldCase(nameOrAtom));
    return it == registry.byName.end() ? nullptr : it->second;
}

// Checks and enters a filled-in class and returns its atom, or 0 with the last error set. The
// extra byte counts must not be negative because they are later cast to size_t for the byte
// vectors.
ATOM Register(const std::shared_ptr<WindowClass>& cls) {
    if (cls->name.empty() || cls->proc == nullptr || cls->classExtra < 0 || cls->windowExtra < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto& registry = Classes();
    std::lock_guard guard(registry.lock);
    // Indexing the map adds an empty slot when the name is new, so a slot already filled means a
    // duplicate. "Button" and "BUTTON" share one slot, and the second registration fails. The
    // class keeps the spelling it was registered with.
    auto& slot = registry.byName[FoldCase(cls->name)];
    if (slot) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    cls->atom = registry.nextAtom++;
    cls->classBytes.assign(static_cast<size_t>(cls->classExtra), 0);
    slot = cls;
    return cls->atom;
}

// Builds the desktop's record on first use; the static initializer makes this happen once even
// when threads race. Its class is not entered in the registry, and its queue is null because no
// thread owns it. The shared pointer is never freed, so the record lasts until the process ends.
std::shared_ptr<WindowRecord> DesktopRecord() {
    static std::shared_ptr<WindowRecord>* desktop = [] {
        auto cls = std::make_shared<WindowClass>();
        cls->name = L"#32769";
        cls->proc = DefWindowProcW;
        auto record = InsertWindow([&](HWND hwnd) { return std::make_shared<WindowRecord>(hwnd, cls, nullptr); });
        record->proc = DefWindowProcW;
        record->style = static_cast<LONG>(WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
        return new std::shared_ptr<WindowRecord>(record);
    }();
    return *desktop;
}

// The window, when it exists and belongs to the calling thread.
std::shared_ptr<WindowRecord> OwnWindow(HWND hwnd) {
    auto window = LookupWindow(hwnd);
    if (!window) return nullptr;
    // Compares queues, not thread ids: a window belongs to the thread whose queue it was made
    // with. The desktop's null queue matches no thread, so the desktop is refused here too.
    if (window->Queue().get() != &CurrentQueue()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return window;
}

// The caller must hold the window's lock. The sign is tested first, since a negative index would
// become huge as size_t. With 16 extra bytes, an 8-byte value fits at index 8 (8 + 8 = 16) but not
// at 12 (12 + 8 = 20).
bool ExtraRange(const WindowRecord& window, int index, size_t size) {
    return index >= 0 && static_cast<size_t>(index) + size <= window.extraBytes.size();
}

// Reads a T at a byte offset. It copies with memcpy because the offset need not be aligned for T.
// A return of 0 may be a stored value, so the caller must look at `ok` to tell a failure.
template <typename T>
T ReadExtra(WindowRecord& window, int index, bool& ok) {
    std::lock_guard guard(window.lock);
    ok = ExtraRange(window, index, sizeof(T));
    if (!ok) return 0;
    T value;
    std::memcpy(&value, window.extraBytes.data() + index, sizeof value);
    return value;
}

// Stores a T and returns the one it replaced. Both copies happen under one hold of the lock, so no
// other writer can slip between them. When the range is wrong nothing is written.
template <typename T>
T WriteExtra(WindowRecord& window, int index, T value, bool& ok) {
    std::lock_guard guard(window.lock);
    ok = ExtraRange(window, index, sizeof(T));
    if (!ok) return 0;
    T old;
    std::memcpy(&old, window.extraBytes.data() + index, sizeof old);
    std::memcpy(window.extraBytes.data() + index, &value, sizeof value);
    return old;
}

}  // namespace

// The window's directory entry follows changes once the window is made (CreateWindowEx
// publishes it at the end; changes during WM_NCCREATE and WM_CREATE are published then).
void PublishIfShown(const WindowRecord& window) {
    // The test is for destruction, not visibility. DestroyWindow sets the flag before it withdraws
    // the directory entry, so a title or style change made in a WM_DESTROY handler does not bring
    // the entry back.
    if (!window.destroying.load()) PublishWindow(window);
}

// Reads an attribute of another process's window. T sets how many bytes are read at a non-negative
// index, and the size goes along with the index when the owner is asked.
template <typename T>
T ForeignWindowLong(HWND hwnd, int index) {
    const auto info = ForeignWindow(hwnd);
    if (!info) {
        // Not a top-level window of the directory: its owner answers.
        const int64_t args[kWindowCallArgs] = {index, static_cast<int64_t>(sizeof(T))};
        int64_t value = 0;
        if (!CallForeignWindow(hwnd, WindowCall::GetLong, args, value)) return 0;
        return static_cast<T>(value);
    }
    switch (index) {
        case GWL_STYLE: return static_cast<T>(info->style);
        case GWL_EXSTYLE: return static_cast<T>(info->exStyle);
        case GWLP_HWNDPARENT: return 0;
        default: break;
    }
    // Of the negative indexes, only those handled above can be read from a directory entry; the
    // others are refused as access denied. An offset past the published extra bytes is an invalid
    // index instead.
    if (index < 0 || static_cast<size_t>(index) + sizeof(T) > info->extra.size()) {
        SetLastError(index < 0 ? ERROR_ACCESS_DENIED : ERROR_INVALID_INDEX);
        return 0;
    }
    T value;
    std::memcpy(&value, info->extra.data() + index, sizeof value);
    return value;
}

std::shared_ptr<WindowClass> FindWindowClass(LPCWSTR nameOrAtom) {
    if (nameOrAtom == nullptr) return nullptr;
    auto& registry = Classes();
    std::lock_guard guard(registry.lock);
    return FindLocked(registry, nameOrAtom);
}

}  // namespace platform

using platform::LookupWindow;

ATOM RegisterClassW(const WNDCLASSW* wc) {
    // The name must be a real string here: a small integer would be an atom, and atoms are only
    // handed out by registration.
    if (wc == nullptr || wc->lpszClassName == nullptr || IS_INTRESOURCE(wc->lpszClassName)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto cls = std::make_shared<platform::WindowClass>();
    cls->name = wc->lpszClassName;
    cls->style = wc->style;
    cls->proc = wc->lpfnWndProc;
    cls->classExtra = wc->cbClsExtra;
    cls->windowExtra = wc->cbWndExtra;
    cls->instance = wc->hInstance;
    cls->icon = wc->hIcon;
    cls->cursor = wc->hCursor;
    cls->background = wc->hbrBackground;
    // The string is copied, so the caller may free its own. A menu given by resource number is not
    // a readable pointer and leaves menuName empty.
    if (wc->lpszMenuName != nullptr && !IS_INTRESOURCE(wc->lpszMenuName)) cls->menuName = wc->lpszMenuName;
    return platform::Register(cls);
}

// Accepts only the exact structure size, then registers through RegisterClassW, so both entry
// points share the same checks and error codes.
ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
    if (wc == nullptr || wc->cbSize != sizeof(WNDCLASSEXW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const WNDCLASSW plain{wc->style,   wc->lpfnWndProc, wc->cbClsExtra,    wc->cbWndExtra,   wc->hInstance,
                          wc->hIcon,   wc->hCursor,     wc->hbrBackground, wc->lpszMenuName, wc->lpszClassName};
    const ATOM atom = RegisterClassW(&plain);
    if (atom != 0) platform::FindWindowClass(MAKEINTATOM(atom))->smallIcon = wc->hIconSm;
    return atom;
}

// Takes a name or an atom. The instance is ignored because the table has one entry per name for
// the whole process. The class is refused while windows of it are counted, and the lock is held
// from lookup to removal.
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
    auto& registry = platform::Classes();
    std::lock_guard guard(registry.lock);
    auto cls = className ? platform::FindLocked(registry, className) : nullptr;
    if (!cls) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    if (cls->windowCount.load() > 0) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    // Uses the class's own name, not the argument, which may have been an atom.
    registry.byName.erase(platform::FoldCase(cls->name));
    return TRUE;
}

// Makes a window owned by the calling thread. Both creation messages are sent before this returns,
// so the window procedure runs, and may use the handle, while the caller does not have it yet.
// Returns null with the last error set when a check fails or a handler refuses.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    auto cls = platform::FindWindowClass(className);
    if (!cls) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    const bool messageOnly = parent == HWND_MESSAGE;
    if (messageOnly) {
        parent = nullptr;
    } else if (parent != nullptr && !LookupWindow(parent)) {
        return nullptr;  // ERROR_INVALID_WINDOW_HANDLE
    } else if (parent == nullptr && (style & WS_CHILD) != 0) {
        SetLastError(ERROR_TLW_WITH_WSCHILD);
        return nullptr;
    }

    // The window is tied to this thread's queue for life: its messages are handled here, and only
    // this thread may destroy it.
    auto queue = platform::CurrentQueuePtr();
    auto window = platform::InsertWindow(
        [&](HWND hwnd) { return std::make_shared<platform::WindowRecord>(hwnd, cls, queue); });
    if (!window) return nullptr;
    const HWND hwnd = window->Handle();
    window->proc = cls->proc;
    // A window created visible is shown once WM_CREATE has succeeded.
    window->style = static_cast<LONG>(style & ~WS_VISIBLE);
    window->exStyle = static_cast<LONG>(exStyle);
    // Holds the parent of a child and the owner of a top-level window alike. DestroyWindow walks
    // the windows with this parent, so owned windows go with their owner as children do.
    window->parent = parent;
    window->messageOnly = messageOnly;
    window->placedBySystem = x == CW_USEDEFAULT && (style & WS_CHILD) == 0 && !messageOnly;
    window->instance = instance;
    // For a child window the menu argument is not a menu but the child's identifier.
    if ((style & WS_CHILD) != 0) window->id = reinterpret_cast<LONG_PTR>(menu);
    {
        std::lock_guard guard(window->lock);
        window->extraBytes.assign(static_cast<size_t>(cls->windowExtra), 0);
        // CW_USEDEFAULT becomes 0 and negative sizes become empty ones. With x = CW_USEDEFAULT, y
        // = 20, width 300 and height -5 the rectangle is {0, 20, 300, 20}.
        const auto coord = [](int v) { return v == CW_USEDEFAULT ? 0 : v; };
        window->rect = RECT{coord(x), coord(y), coord(x) + std::max(coord(width), 0),
                            coord(y) + std::max(coord(height), 0)};
    }
    platform::WindowCreated(window);

    // Handlers see the arguments as the caller gave them: the style still has WS_VISIBLE and x may
    // still be CW_USEDEFAULT, though the record holds neither. Only HWND_MESSAGE has been
    // replaced, by a null parent.
    CREATESTRUCTW create{param,  instance, menu, parent,
                         height, width,    y,    x,
                         static_cast<LONG>(style), windowName, className, exStyle};
    // A refusal here takes the window apart directly, so its procedure gets no WM_DESTROY or
    // WM_NCDESTROY. Once WM_NCCREATE has succeeded, a failed WM_CREATE goes through DestroyWindow,
    // which sends both.
    if (SendMessageW(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) == FALSE) {
        queue->ForgetWindow(hwnd);
        platform::WindowDestroyed(hwnd);
        platform::RemoveWindow(hwnd);
        SetLastError(ERROR_CANCELLED);
        return nullptr;
    }
    if (SendMessageW(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(hwnd);
        // Set after the clean-up, because the handlers and calls run by DestroyWindow may change
        // the last error.
        SetLastError(ERROR_CANCELLED);
        return nullptr;
    }
    platform::WindowShownAtCreation(hwnd, (style & WS_VISIBLE) != 0);
    // A handler may have destroyed the window during the messages above. Comparing the record
    // found with ours keeps a dead window out of the directory.
    if (platform::LookupWindow(hwnd) == window) platform::PublishWindow(*window);
    return hwnd;
}

// Handlers run at two points: WM_DESTROY reaches a window before its children go, and WM_NCDESTROY
// after them. The handle stays valid through both, since the record leaves the table last. The
// local shared pointer keeps the record alive until the function returns.
BOOL DestroyWindow(HWND hwnd) {
    auto window = platform::OwnWindow(hwnd);
    if (!window) return FALSE;
    // The exchange lets one call through. A handler that calls DestroyWindow again on the same
    // window gets TRUE at once instead of starting a second round.
    if (window->destroying.exchange(true)) return TRUE;  // already on its way
    platform::UnpublishWindow(hwnd);
    platform::WindowDestroying(hwnd);
    SendMessageW(hwnd, WM_DESTROY, 0, 0);
    for (const auto& child : platform::ChildWindows(hwnd)) {
        if (child->Queue() == window->Queue())
            DestroyWindow(child->Handle());
        else
            child->parent = nullptr;  // a child of another thread stays, as a top-level window
    }
    SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
    // Comes after the last message, so timers set and messages posted by the WM_DESTROY and
    // WM_NCDESTROY handlers are dropped as well.
    window->Queue()->ForgetWindow(hwnd);
    platform::WindowDestroyed(hwnd);
    platform::RemoveWindow(hwnd);
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    // A failed lookup sets the last error, but asking whether a window exists is not a failure, so
    // the caller's value is put back at the end.
    const DWORD error = GetLastError();
    const auto foreignExists = [hwnd] {
        if (platform::ForeignWindow(hwnd).has_value()) return true;
        const int64_t args[platform::kWindowCallArgs] = {};
        int64_t result = 0;  // a child window is not in the directory: its owner answers
        return platform::CallForeignWindow(hwnd, platform::WindowCall::IsWindow, args, result) && result != 0;
    };
    const bool exists = hwnd != nullptr && (platform::IsForeignWindowHandle(hwnd) ? foreignExists()
                                                                                   : LookupWindow(hwnd) != nullptr);
    SetLastError(error);
    return exists ? TRUE : FALSE;
}

HWND GetParent(HWND hwnd) {
    if (platform::IsForeignWindowHandle(hwnd)) {
        const int64_t args[platform::kWindowCallArgs] = {};
        int64_t result = 0;
        if (!platform::CallForeignWindow(hwnd, platform::WindowCall::GetParent, args, result)) return nullptr;
        return reinterpret_cast<HWND>(static_cast<uintptr_t>(result));
    }
    // Gives null both for a window without a parent and for a bad handle; only the bad handle sets
    // the last error. A message-only window has a null parent too.
    auto window = LookupWindow(hwnd);
    return window ? window->parent.load() : nullptr;
}

HWND GetDesktopWindow() { return platform::DesktopRecord()->Handle(); }

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
    if (platform::IsForeignWindowHandle(hwnd)) {
        const auto info = platform::ForeignWindow(hwnd);
        if (!info) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // Written only on success; on a bad handle the caller's variable keeps its old value.
        if (processId != nullptr) *processId = info->processId;
        return info->threadId;
    }
    auto window = LookupWindow(hwnd);
    if (!window) return 0;
    if (processId != nullptr) *processId = GetCurrentProcessId();
    return window->ThreadId();
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
    if (platform::IsForeignWindowHandle(hwnd)) return platform::ForeignWindowLong<LONG_PTR>(hwnd, index);
    auto window = LookupWindow(hwnd);
    if (!window) return 0;
    switch (index) {
        case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(window->proc.load());
        case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(window->instance);
        case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(window->parent.load());
        case GWLP_ID: return window->id.load();
        case GWL_STYLE: return window->style.load();
        case GWL_EXSTYLE: return window->exStyle.load();
        case GWLP_USERDATA: return window->userData.load();
        default: break;
    }
    // Any other index is a byte offset into the extra bytes. A negative one without a case above
    // fails the range test and ends as ERROR_INVALID_INDEX.
    bool ok = false;
    const LONG_PTR value = platform::ReadExtra<LONG_PTR>(*window, index, ok);
    if (!ok) SetLastError(ERROR_INVALID_INDEX);
    return value;
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    if (platform::IsForeignWindowHandle(hwnd)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    auto window = LookupWindow(hwnd);
    if (!window) return 0;
    switch (index) {
        case GWLP_WNDPROC:
            // A null procedure is refused as an invalid index and the current one stays, so later
            // messages still have something to call.
            if (value == 0) break;
            // Swapping in one atomic step returns exactly the procedure that was replaced, which a
            // subclassing caller needs to pass messages on to through CallWindowProcW.
            return reinterpret_cast<LONG_PTR>(window->proc.exchange(reinterpret_cast<WNDPROC>(value)));
        case GWLP_ID: return window->id.exchange(value);
        case GWL_STYLE: {
            const LONG old = window->style.exchange(static_cast<LONG>(value));
            platform::PublishIfShown(*window);
            return old;
        }
        case GWL_EXSTYLE: {
            const LONG old = window->exStyle.exchange(static_cast<LONG>(value));
            platform::PublishIfShown(*window);
            return old;
        }
        case GWLP_USERDATA: return window->userData.exchange(value);
        default: {
            bool ok = false;
            const LONG_PTR old = platform::WriteExtra<LONG_PTR>(*window, index, value, ok);
            // The extra bytes are part of what other processes can read from the directory entry,
            // so a change to them is published like a style change.
            if (ok) {
                platform::PublishIfShown(*window);
                return old;
            }
            break;
        }
    }
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
}

LONG GetWindowLongW(HWND hwnd, int index) {
    // Negative indexes name attributes and share the pointer-sized version, narrowed to LONG. Byte
    // offsets need their own path because the value is 4 bytes long: with 12 extra bytes, offset 8
    // works here but would fail for an 8-byte read.
    if (index < 0) return static_cast<LONG>(GetWindowLongPtrW(hwnd, index));
    if (platform::IsForeignWindowHandle(hwnd)) return platform::ForeignWindowLong<LONG>(hwnd, index);
    auto window = LookupWindow(hwnd);
    if (!window) return 0;
    bool ok = false;
    const LONG value = platform::ReadExtra<LONG>(*window, index, ok);
    if (!ok) SetLastError(ERROR_INVALID_INDEX);
    return value;
}

LONG SetWindowLongW(HWND hwnd, int index, LONG value) {
    if (platform::IsForeignWindowHandle(hwnd)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    if (index < 0) return static_cast<LONG>(SetWindowLongPtrW(hwnd, index, value));
    auto window = LookupWindow(hwnd);
    if (!window) return 0;
    bool ok = false;
    const LONG old = platform::WriteExtra<LONG>(*window, index, value, ok);
    if (!ok) SetLastError(ERROR_INVALID_INDEX);
    if (ok) platform::PublishIfShown(*window);
    return old;
}

// Calls the procedure directly on the calling thread, with no queue and no switch to the window's
// thread.
LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return proc != nullptr ? proc(hwnd, message, wParam, lParam) : 0;
}

// The default handling of text, icons, creation and closing; other messages go on to
// DefWindowManagerProc. A window procedure that keeps WM_NCCREATE to itself gets no initial title
// from here, and one that keeps WM_CLOSE is not destroyed by it.
LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NCCREATE: {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            // The name is stored by calling this function and not by sending WM_SETTEXT, so the
            // window's own procedure does not see a message for its initial title.
            if (create != nullptr && create->lpszName != nullptr && !IS_INTRESOURCE(create->lpszName))
                DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(create->lpszName));
            // CreateWindowExW takes FALSE as a refusal and drops the window.
            return TRUE;
        }
        case WM_CLOSE: DestroyWindow(hwnd); return 0;
        case WM_SETTEXT: {
            auto window = LookupWindow(hwnd);
            if (!window) return FALSE;
            const auto* text = reinterpret_cast<LPCWSTR>(lParam);
            {
                std::lock_guard guard(window->lock);
                window->text = text != nullptr ? text : L"";
            }
            platform::PublishIfShown(*window);
            // True only for a visible window that is not a child. During creation WS_VISIBLE is
            // still held back, so the initial title does not reach the display backend here.
            if ((window->style.load() & (WS_CHILD | WS_VISIBLE)) == WS_VISIBLE && !window->destroying.load())
                platform::Display().TitleChanged(hwnd);
            return TRUE;
        }
        case WM_SETICON: {
            // The icons the window manager and task lists show for a top-level window.
            auto window = LookupWindow(hwnd);
            if (!window) return 0;
            HICON previous = nullptr;
            {
                std::lock_guard guard(platform::WindowLock());
                // Slot 1 is the big icon and slot 0 the small one. The old handle goes back to the
                // sender and is not destroyed here.
                HICON& slot = platform::StateOf(*window).icons[wParam == ICON_BIG ? 1 : 0];
                previous = slot;
                slot = reinterpret_cast<HICON>(lParam);
            }
            if ((window->style.load() & (WS_CHILD | WS_VISIBLE)) == WS_VISIBLE && !window->destroying.load())
                platform::Display().IconChanged(hwnd);
            return reinterpret_cast<LRESULT>(previous);
        }
        case WM_GETICON: {
            auto window = LookupWindow(hwnd);
            if (!window) return 0;
            std::lock_guard guard(platform::WindowLock());
            const HICON* icons = platform::StateOf(*window).icons;
            if (wParam == ICON_BIG) return reinterpret_cast<LRESULT>(icons[1]);
            if (wParam == ICON_SMALL) return reinterpret_cast<LRESULT>(icons[0]);
            // ICON_SMALL2: the small icon, else the big one.
            return reinterpret_cast<LRESULT>(icons[0] != nullptr ? icons[0] : icons[1]);
        }
        case WM_GETTEXTLENGTH: {
            auto window = LookupWindow(hwnd);
            if (!window) return 0;
            std::lock_guard guard(window->lock);
            return static_cast<LRESULT>(window->text.size());
        }
        case WM_GETTEXT: {
            auto window = LookupWindow(hwnd);
            auto* buffer = reinterpret_cast<LPWSTR>(lParam);
            // wParam counts the terminator. Zero must be turned away before the subtraction below,
            // which would wrap to a huge value.
            if (!window || buffer == nullptr || wParam == 0) return 0;
            std::lock_guard guard(window->lock);
            // Long text is cut to fit: "Hello" with wParam 4 gives "Hel", a terminator and a
            // return of 3.
            const size_t count = std::min<size_t>(window->text.size(), wParam - 1);
            std::wmemcpy(buffer, window->text.data(), count);
            buffer[count] = L'\0';
            return static_cast<LRESULT>(count);
        }
        default: return platform::DefWindowManagerProc(hwnd, message, wParam, lParam);
    }
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
    if (platform::IsForeignWindowHandle(hwnd)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Goes through the window procedure, so a control can handle its text itself; a null text
    // reaches the default handler as an empty one.
    return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != FALSE ? TRUE : FALSE;
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    // Terminated first, so the caller finds an empty string when the window turns out not to
    // exist.
    buffer[0] = L'\0';
    if (platform::IsForeignWindowHandle(hwnd)) {
        const auto info = platform::ForeignWindow(hwnd);
        if (!info) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // The title comes from the directory, without running code in the owning process. One
        // place is kept for the terminator, so a size of 1 yields an empty string.
        const size_t count = std::min<size_t>(info->title.size(), static_cast<size_t>(size) - 1);
        std::wmemcpy(buffer, info->title.data(), count);
        buffer[count] = L'\0';
        return static_cast<int>(count);
    }
    return static_cast<int>(SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}
