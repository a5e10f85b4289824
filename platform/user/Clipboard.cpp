// The process's clipboard: the blocks put on it, who has it open, and the exchange of
// its text with the display (other programs).
#include "platform/user/Clipboard.h"

#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/kernel/LastError.h"
#include "platform/kernel/Text.h"
#include "platform/kernel/Thread.h"
#include "platform/user/DisplayDriver.h"

namespace platform {
namespace {

// Set is a block the program put here, Made a text converted from another entry, Foreign a text
// fetched from another program. Only Set outlasts the opening; the others are dropped at close or
// when new data is set.
enum class Origin { Set, Made, Foreign };

struct Entry {
    // Owned by the clipboard, which frees it when the entry goes.
    HGLOBAL data = nullptr;
    Origin origin = Origin::Set;
};

struct ClipboardState {
    std::mutex lock;
    // Every field from here on is guarded by `lock`.
    DWORD openThread = 0;
    HWND openWindow = nullptr;
    // The window that had the clipboard open when it was last emptied; it may be null or destroyed
    // by now.
    HWND owner = nullptr;
    bool held = false;     // this process holds the clipboard (it emptied or filled it)
    bool changed = false;  // filled or emptied since it was opened
    std::map<UINT, Entry> entries;
    // Another program's text as read once in this opening (none when it had none or did
    // not answer): an owner that hangs costs one wait per opening, not one per call.
    bool foreignAsked = false;
    std::optional<std::wstring> foreignText;
};

// Another program's text, asked of the display at most once per opening of the
// clipboard by this thread. Called without the lock.
std::optional<std::wstring> ForeignText(ClipboardState& state) {
    {
        // Only the thread that has the clipboard open may reuse the answer.
        // IsClipboardFormatAvailable also gets here without an opening and then asks the display
        // each time.
        std::lock_guard guard(state.lock);
        if (state.openThread == GetCurrentThreadId() && state.foreignAsked) return state.foreignText;
    }
    std::optional<std::wstring> text = Display().ForeignClipboardText();
    std::lock_guard guard(state.lock);
    // Without an opening by this thread nothing would mark the end of the answer's life, so it is
    // returned but not kept.
    if (state.openThread == GetCurrentThreadId()) {
        state.foreignAsked = true;
        state.foreignText = text;
    }
    return text;
}

ClipboardState& Clipboard() {
    // Never deleted, so the clipboard still works while static objects are being destroyed at
    // exit.
    static auto* state = new ClipboardState;
    return *state;
}

bool IsText(UINT format) { return format == CF_TEXT || format == CF_OEMTEXT || format == CF_UNICODETEXT; }

// Frees the blocks of the entries that the test picks, along with the entries. The caller holds
// the lock; handles given out earlier for these entries become invalid.
void FreeEntries(ClipboardState& state, bool (*which)(const Entry&)) {
    for (auto it = state.entries.begin(); it != state.entries.end();) {
        if (which(it->second)) {
            GlobalFree(it->second.data);
            it = state.entries.erase(it);
        } else {
            ++it;
        }
    }
}

bool Any(const Entry&) { return true; }
bool NotSet(const Entry& entry) { return entry.origin != Origin::Set; }

// Call with the lock held. It sets the last error itself, so callers only have to return their
// failure value.
bool OpenByThisThread(const ClipboardState& state) {
    if (state.openThread != 0 && state.openThread == GetCurrentThreadId()) return true;
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return false;
}

// The text of a block: up to its first zero or its end, never beyond.
std::wstring TextOf(HGLOBAL data, UINT format) {
    const SIZE_T size = GlobalSize(data);
    const void* bytes = GlobalLock(data);
    if (bytes == nullptr) return {};
    std::wstring text;
    if (format == CF_UNICODETEXT) {
        const auto* wide = static_cast<const wchar_t*>(bytes);
        // Rounds down, so a block of 10 bytes with a 4-byte wchar_t counts as 2 characters and the
        // odd bytes are not read.
        const std::size_t count = size / sizeof(wchar_t);
        std::size_t length = 0;
        while (length < count && wide[length] != 0) ++length;
        text.assign(wide, length);
    } else {
        const auto* narrow = static_cast<const char*>(bytes);
        // The size bounds the search, since a program may set a block without a closing zero.
        const std::size_t length = strnlen(narrow, size);
        text = Utf8ToWide(std::string_view(narrow, length));
    }
    GlobalUnlock(data);
    return text;
}

// A movable block holding the text, zero-terminated, in the format's encoding.
HGLOBAL BlockOf(const std::wstring& text, UINT format) {
    // Declared out here because source may point into it until the copy is done.
    std::string narrow;
    const void* source = text.c_str();
    SIZE_T bytes = (text.size() + 1) * sizeof(wchar_t);
    if (format != CF_UNICODETEXT) {
        narrow = WideToUtf8(text);
        source = narrow.c_str();
        // CF_TEXT and CF_OEMTEXT are both UTF-8 here, so the size counts encoded bytes: a letter
        // that takes two bytes needs 3 with the zero.
        bytes = narrow.size() + 1;
    }
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (block == nullptr) return nullptr;
    void* target = GlobalLock(block);
    if (target == nullptr) {
        GlobalFree(block);
        return nullptr;
    }
    std::memcpy(target, source, bytes);
    GlobalUnlock(block);
    return block;
}

// The text entry put on the clipboard, wide text first.
const Entry* SetText(const ClipboardState& state, UINT* format) {
    for (UINT candidate : {CF_UNICODETEXT, CF_TEXT, CF_OEMTEXT}) {
        auto it = state.entries.find(candidate);
        // Made entries are skipped because they derive from one of the others. Foreign ones count,
        // so a second text format is converted from the fetched text without asking again.
        if (it != state.entries.end() && it->second.origin != Origin::Made) {
            *format = candidate;
            return &it->second;
        }
    }
    return nullptr;
}

}  // namespace

void ClipboardTakenByOther() {
    ClipboardState& state = Clipboard();
    std::lock_guard guard(state.lock);
    // Even the program's own blocks go. An opening by one of our threads stays in force, and with
    // held false its next read asks the other program.
    FreeEntries(state, Any);
    state.held = false;
    state.changed = false;
    state.owner = nullptr;
}

}  // namespace platform

using platform::Clipboard;
using platform::ClipboardState;

BOOL OpenClipboard(HWND owner) {
    if (owner != nullptr && !IsWindow(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    ClipboardState& state = Clipboard();
    std::lock_guard guard(state.lock);
    const DWORD thread = GetCurrentThreadId();
    if (state.openThread != 0 && state.openThread != thread) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // The same thread may open again without closing. Only a fresh opening resets these fields, so
    // a change made earlier in the opening is still published at close.
    if (state.openThread == 0) {
        state.changed = false;
        state.foreignAsked = false;
        state.foreignText.reset();
    }
    state.openThread = thread;
    state.openWindow = owner;
    return TRUE;
}

BOOL CloseClipboard() {
    ClipboardState& state = Clipboard();
    // The outer optional says whether to publish at all, the inner one what. A clipboard that was
    // emptied or filled without text publishes "no text", while one that was only read publishes
    // nothing.
    std::optional<std::optional<std::wstring>> publish;
    {
        std::lock_guard guard(state.lock);
        if (!platform::OpenByThisThread(state)) return FALSE;
        // Comes before the search for text, so a text fetched from another program cannot be
        // published as our own.
        platform::FreeEntries(state, platform::NotSet);
        if (state.changed) {
            UINT format = 0;
            const platform::Entry* text = platform::SetText(state, &format);
            publish = text != nullptr ? std::optional<std::wstring>(platform::TextOf(text->data, format))
                                      : std::nullopt;
        }
        state.openThread = 0;
        state.openWindow = nullptr;
        state.changed = false;
        state.foreignAsked = false;
        state.foreignText.reset();
    }
    // Done after the lock is released: the mutex is not recursive, so a display that answered
    // through ClipboardTakenByOther on this thread would block itself.
    if (publish) platform::Display().ClipboardPublished(*publish);
    return TRUE;
}

BOOL EmptyClipboard() {
    ClipboardState& state = Clipboard();
    std::lock_guard guard(state.lock);
    if (!platform::OpenByThisThread(state)) return FALSE;
    platform::FreeEntries(state, platform::Any);
    // Stays null if the clipboard was opened without a window; held still marks the contents as
    // ours.
    state.owner = state.openWindow;
    state.held = true;
    state.changed = true;
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
    ClipboardState& state = Clipboard();
    std::lock_guard guard(state.lock);
    if (!platform::OpenByThisThread(state)) return nullptr;
    if (format == 0 || data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A size of 0 means an invalid handle or a block without contents. After this or any earlier
    // failure the block still belongs to the caller; on success it passes to the clipboard.
    if (GlobalSize(data) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Text made from another format, or read from another program, is stale now.
    platform::FreeEntries(state, platform::NotSet);
    auto it = state.entries.find(format);
    if (it != state.entries.end()) {
        // Setting the same handle again must not free it, or the new entry would point to a freed
        // block.
        if (it->second.data != data) GlobalFree(it->second.data);
        state.entries.erase(it);
    }
    state.entries[format] = platform::Entry{data, platform::Origin::Set};
    state.held = true;
    state.changed = true;
    return data;
}

HANDLE GetClipboardData(UINT format) {
    ClipboardState& state = Clipboard();
    {
        std::lock_guard guard(state.lock);
        if (!platform::OpenByThisThread(state)) return nullptr;
        auto it = state.entries.find(format);
        // The handle stays the clipboard's property, so the caller must not free it, and it is not
        // to be used after the close.
        if (it != state.entries.end()) return it->second.data;
        if (!platform::IsText(format)) {
            SetLastError(ERROR_NOT_FOUND);
            return nullptr;
        }
        UINT from = 0;
        if (const platform::Entry* text = platform::SetText(state, &from)) {
            HGLOBAL made = platform::BlockOf(platform::TextOf(text->data, from), format);
            // Keeping the converted block gives a second call the same handle and lets the close
            // free it.
            if (made != nullptr) state.entries[format] = platform::Entry{made, platform::Origin::Made};
            return made;
        }
        // The contents are our own and hold no text, so other programs are not asked.
        if (state.held || !state.entries.empty()) {
            SetLastError(ERROR_NOT_FOUND);
            return nullptr;
        }
    }
    // Another program may hold text; ask without the lock, as that can take a while.
    const std::optional<std::wstring> foreign = platform::ForeignText(state);
    std::lock_guard guard(state.lock);
    // The lock was free during the question, so the opening, the entry and held are checked again.
    // Storing over an existing entry would lose its block.
    if (!platform::OpenByThisThread(state)) return nullptr;
    auto it = state.entries.find(format);
    if (it != state.entries.end()) return it->second.data;
    if (!foreign || state.held) {
        SetLastError(ERROR_NOT_FOUND);
        return nullptr;
    }
    HGLOBAL block = platform::BlockOf(*foreign, format);
    if (block != nullptr) state.entries[format] = platform::Entry{block, platform::Origin::Foreign};
    return block;
}

// Needs no opening and sets no error. Any text entry answers for all three text formats, since
// GetClipboardData converts between them.
BOOL IsClipboardFormatAvailable(UINT format) {
    ClipboardState& state = Clipboard();
    {
        std::lock_guard guard(state.lock);
        if (state.entries.count(format) != 0) return TRUE;
        if (!platform::IsText(format)) return FALSE;
        UINT from = 0;
        if (platform::SetText(state, &from) != nullptr) return TRUE;
        // While the clipboard is ours, another program's text does not count, and the possibly
        // slow question is spared.
        if (state.held) return FALSE;
    }
    return platform::ForeignText(state) ? TRUE : FALSE;
}

HWND GetClipboardOwner() {
    ClipboardState& state = Clipboard();
    std::lock_guard guard(state.lock);
    // The window may have been destroyed since it emptied the clipboard, so it is checked on each
    // call.
    return state.held && IsWindow(state.owner) ? state.owner : nullptr;
}

HWND GetOpenClipboardWindow() {
    ClipboardState& state = Clipboard();
    std::lock_guard guard(state.lock);
    // Null has two meanings: nobody has the clipboard open, or it was opened without a window.
    return state.openThread != 0 ? state.openWindow : nullptr;
}
