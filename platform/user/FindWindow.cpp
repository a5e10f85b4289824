/*
 * Searches windows by class and title, in this process and in others, and reads class names. Each
 * search first gathers a list of candidates, either local window records or the details received
 * for a foreign window, and then filters it with one shared match test. The list is a snapshot: it
 * keeps local records alive, but a window may be destroyed before the caller uses the returned
 * handle. The FindWindow variants all end in FindWindowExW, while the enumeration and the detailed
 * search walk the top-level list directly.
 */
#include <algorithm>
#include <cwchar>
#include <cwctype>

#include "platform/kernel/LastError.h"
#include "platform/kernel/ProcessId.h"
#include "platform/kernel/Text.h"
#include "platform/user/CrossProcess.h"
#include "platform/user/UserInternal.h"

namespace platform {
namespace {

// Sizes are compared first because std::equal is given no end for `b` and would read past a
// shorter one.
bool SameClassName(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(static_cast<wint_t>(x)) == std::towlower(static_cast<wint_t>(y));
           });
}

// `local` decides which half counts: when it is set, `foreign` stays empty and must not be read.
struct Candidate {
    HWND hwnd;
    std::shared_ptr<WindowRecord> local;  // null for another process's window
    WindowInfo foreign;
};

// A null argument matches anything, and both tests must pass when both are given. Class names
// ignore case; titles must be equal to the letter.
bool Matches(const Candidate& c, LPCWSTR className, LPCWSTR windowName) {
    if (className != nullptr) {
        // A class may be given as an atom, a small number in place of a pointer, so this test must
        // come before anything reads it as a string. Only local windows can match an atom.
        if (IS_INTRESOURCE(className)) {
            const auto atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(className));
            if (!c.local || !c.local->Class() || c.local->Class()->atom != atom) return false;
        } else {
            // The branches yield a temporary string, which the const reference keeps alive to the
            // end of the block.
            const std::wstring& name = c.local ? (c.local->Class() ? c.local->Class()->name : std::wstring())
                                               : c.foreign.className;
            if (!SameClassName(name, className)) return false;
        }
    }
    if (windowName != nullptr) {
        if (c.local) {
            // The title is guarded by the record's own lock, held just for this comparison.
            std::lock_guard guard(c.local->lock);
            if (c.local->text != windowName) return false;
        } else if (c.foreign.title != windowName) {
            return false;
        }
    }
    return true;
}

// Top-level windows: this process's first, then the other processes'.
// Owned pop-ups are top-level windows too: their owner is kept in the parent field, but
// they carry no WS_CHILD.
std::vector<Candidate> TopLevelWindows(bool foreign) {
    std::vector<Candidate> all;
    std::vector<std::shared_ptr<WindowRecord>> pending = ChildWindows(nullptr);
    // The list grows while it is walked, so that pop-ups owned by pop-ups are reached too; an
    // index stays valid where an iterator would not.
    for (size_t i = 0; i < pending.size(); ++i) {
        // A copy, not a reference: the push_back below may move the list's elements.
        const auto window = pending[i];
        // Skipping a window here also skips the pop-ups it owns, as they are only queued further
        // down.
        if (!window->Queue() || window->messageOnly.load() || window->destroying.load()) continue;
        all.push_back(Candidate{window->Handle(), window, {}});
        for (auto& owned : ChildWindows(window->Handle()))
            if ((owned->style.load() & WS_CHILD) == 0) pending.push_back(owned);
    }
    // In the braces `info.hwnd` is read before `info` is moved from, since initializers run left
    // to right.
    if (foreign)
        for (auto& info : ForeignWindows()) all.push_back(Candidate{info.hwnd, nullptr, std::move(info)});
    return all;
}

std::vector<Candidate> Children(HWND parent) {
    std::vector<Candidate> all;
    // Message-only windows also have a null parent, so they are told from the top-level ones by
    // their flag.
    if (parent == HWND_MESSAGE) {
        for (auto& window : ChildWindows(nullptr))
            if (window->messageOnly.load() && !window->destroying.load())
                all.push_back(Candidate{window->Handle(), window, {}});
        return all;
    }
    if (parent == nullptr || parent == GetDesktopWindow()) return TopLevelWindows(true);
    for (auto& window : ChildWindows(parent))
        if (!window->destroying.load()) all.push_back(Candidate{window->Handle(), window, {}});
    return all;
}

}  // namespace
}  // namespace platform

// Passing each result back as `childAfter` walks through the matches one by one, though the
// candidates are gathered anew on every call.
HWND FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName) {
    if (parent != nullptr && parent != HWND_MESSAGE && !IsWindow(parent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    const auto candidates = platform::Children(parent);
    size_t start = 0;
    if (childAfter != nullptr) {
        // `childAfter` must be among the candidates of this same parent; any other window is an
        // error, not a search from the start.
        auto it = std::find_if(candidates.begin(), candidates.end(),
                               [&](const platform::Candidate& c) { return c.hwnd == childAfter; });
        if (it == candidates.end()) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        // With `childAfter` at index 2 the search starts at 3; after the last candidate the loop
        // does not run and the result is "not found".
        start = static_cast<size_t>(it - candidates.begin()) + 1;
    }
    for (size_t i = start; i < candidates.size(); ++i)
        if (platform::Matches(candidates[i], className, windowName)) return candidates[i].hwnd;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
}

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
    return FindWindowExW(nullptr, nullptr, className, windowName);
}

HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
    const std::wstring wideClass = className != nullptr ? platform::Utf8ToWide(className) : std::wstring();
    const std::wstring wideName = windowName != nullptr ? platform::Utf8ToWide(windowName) : std::wstring();
    // Null has to stay null, which matches anything, whereas an empty title would match only
    // windows without a title.
    return FindWindowW(className != nullptr ? wideClass.c_str() : nullptr,
                       windowName != nullptr ? wideName.c_str() : nullptr);
}

std::vector<platform::WindowInfo> platform::FindTopLevelWindows(LPCWSTR className, LPCWSTR windowName) {
    std::vector<WindowInfo> found;
    for (auto& candidate : TopLevelWindows(true)) {
        if (!Matches(candidate, className, windowName)) continue;
        if (!candidate.local) {
            found.push_back(std::move(candidate.foreign));
            continue;
        }
        const WindowRecord& window = *candidate.local;
        WindowInfo info;
        info.hwnd = candidate.hwnd;
        info.processId = static_cast<DWORD>(CurrentProcessId());
        info.threadId = window.ThreadId();
        info.style = window.style.load();
        info.exStyle = window.exStyle.load();
        info.className = window.Class() ? window.Class()->name : std::wstring();
        {
            // Text and extra bytes need the record's lock; the styles above are atomics and are
            // read without it.
            std::lock_guard guard(candidate.local->lock);
            info.title = window.text;
            info.extra.assign(
                window.extraBytes.begin(),
                window.extraBytes.begin() +
                    static_cast<std::ptrdiff_t>(std::min(window.extraBytes.size(), kPublishedExtraBytes)));
        }
        found.push_back(std::move(info));
    }
    return found;
}

BOOL EnumWindows(WNDENUMPROC enumProc, LPARAM lParam) {
    if (enumProc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The callback works on the snapshot: windows it creates are not visited, and ones it destroys
    // may still be passed to it. Its first FALSE ends the walk.
    for (const auto& candidate : platform::TopLevelWindows(true))
        if (!enumProc(candidate.hwnd, lParam)) return FALSE;
    return TRUE;
}

int GetClassNameW(HWND hwnd, LPWSTR buffer, int size) {
    if (buffer == nullptr || size <= 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::wstring name;
    if (platform::IsForeignWindowHandle(hwnd)) {
        const auto info = platform::ForeignWindow(hwnd);
        if (!info) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        name = info->className;
    } else {
        auto window = platform::LookupWindow(hwnd);
        if (!window) return 0;
        name = window->Class() ? window->Class()->name : std::wstring();
    }
    // One place is kept for the terminator: a size of 5 turns "Button" into "Butt" and returns 4.
    const size_t count = std::min<size_t>(name.size(), static_cast<size_t>(size) - 1);
    std::wmemcpy(buffer, name.data(), count);
    buffer[count] = L'\0';
    return static_cast<int>(count);
}
