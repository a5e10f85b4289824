// The in-process clipboard.
#include "platform/user/Clipboard.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/kernel/LastError.h"
#include "platform/kernel/Text.h"

namespace {

// Keeps one clipboard for the process: a map from format to global memory block, guarded by a
// mutex. A thread opens it, then empties, sets or reads it, and closes it; these calls check that
// the calling thread is the opener and fail with a last error otherwise. Blocks in the map belong
// to the clipboard, which frees them when they are replaced or when it is emptied. Of the two text
// formats one may be missing, and it is then made from the other on the first read.
struct ClipboardState {
    std::mutex lock;
    std::thread::id opener;
    bool open = false;
    std::map<UINT, HGLOBAL> formats;
};

// Created on first use and not deleted, so calls made while the program's static objects are being
// destroyed still find it.
ClipboardState& Board() {
    static auto* board = new ClipboardState;
    return *board;
}

// `opener` keeps its old value after a close, so it counts only together with `open`. The caller
// must hold the lock.
bool OpenedByCaller(ClipboardState& board) { return board.open && board.opener == std::this_thread::get_id(); }

// Copies `size` bytes into a new movable block, which the caller then owns. On failure it returns
// null and leaves no block behind.
HGLOBAL CopyToBlock(const void* bytes, size_t size) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (block == nullptr) return nullptr;
    void* target = GlobalLock(block);
    if (target == nullptr) {
        GlobalFree(block);
        return nullptr;
    }
    std::memcpy(target, bytes, size);
    GlobalUnlock(block);
    return block;
}

// The text of a block, up to its first terminator or its end.
template <class Char>
std::basic_string<Char> BlockText(HGLOBAL block) {
    const SIZE_T size = GlobalSize(block);
    const auto* chars = static_cast<const Char*>(GlobalLock(block));
    if (chars == nullptr) return {};
    // Whole characters only: a 10-byte block holds 2 characters of 4 bytes, and the 2 bytes left
    // over are ignored. The count also bounds the search in a block without a terminator.
    const size_t count = size / sizeof(Char);
    size_t length = 0;
    while (length < count && chars[length] != Char{}) ++length;
    std::basic_string<Char> text(chars, length);
    GlobalUnlock(block);
    return text;
}

// Makes the other text format from the one present, kept until the clipboard is emptied.
HGLOBAL Synthesize(ClipboardState& board, UINT format) {
    if (format == CF_UNICODETEXT) {
        auto found = board.formats.find(CF_TEXT);
        if (found == board.formats.end()) return nullptr;
        const std::wstring wide = platform::Utf8ToWide(BlockText<char>(found->second));
        // The one character added to the size is the terminator, so even an empty text gives a
        // block of nonzero size.
        return CopyToBlock(wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    }
    if (format == CF_TEXT) {
        auto found = board.formats.find(CF_UNICODETEXT);
        if (found == board.formats.end()) return nullptr;
        const std::string narrow = platform::WideToUtf8(BlockText<wchar_t>(found->second));
        return CopyToBlock(narrow.c_str(), narrow.size() + 1);
    }
    return nullptr;
}

}  // namespace

// The window argument is ignored; the owner is the calling thread. The same thread may open again,
// but opens are not counted, so a single close ends them all.
BOOL OpenClipboard(HWND) {
    ClipboardState& board = Board();
    std::lock_guard guard(board.lock);
    if (board.open && board.opener != std::this_thread::get_id()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    board.open = true;
    board.opener = std::this_thread::get_id();
    return TRUE;
}

BOOL CloseClipboard() {
    ClipboardState& board = Board();
    std::lock_guard guard(board.lock);
    if (!OpenedByCaller(board)) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    board.open = false;
    return TRUE;
}

BOOL EmptyClipboard() {
    ClipboardState& board = Board();
    std::lock_guard guard(board.lock);
    if (!OpenedByCaller(board)) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    // Handles obtained earlier from GetClipboardData are freed here too and must not be used
    // afterwards.
    for (auto& entry : board.formats) GlobalFree(entry.second);
    board.formats.clear();
    return TRUE;
}

// On success the clipboard takes over the block, and the caller must not free it. On failure the
// block stays the caller's.
HANDLE SetClipboardData(UINT format, HANDLE data) {
    ClipboardState& board = Board();
    std::lock_guard guard(board.lock);
    if (!OpenedByCaller(board)) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    // A null handle is refused, so data cannot be promised for later delivery.
    if (data == nullptr || GlobalSize(data) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A new text replaces both text formats.
    for (UINT text : {CF_TEXT, CF_UNICODETEXT}) {
        // A format other than text leaves the stored texts alone. For a new text the other format
        // goes too, since it would still hold the old text.
        if (format != CF_TEXT && format != CF_UNICODETEXT) break;
        auto found = board.formats.find(text);
        if (found != board.formats.end() && found->second != data) {
            GlobalFree(found->second);
            board.formats.erase(found);
        }
    }
    auto found = board.formats.find(format);
    // Setting the handle that is already stored must not free it, as it is kept in the map below.
    if (found != board.formats.end() && found->second != data) GlobalFree(found->second);
    board.formats[format] = data;
    return data;
}

// The returned handle remains the clipboard's; the caller reads it but does not free it.
HANDLE GetClipboardData(UINT format) {
    ClipboardState& board = Board();
    std::lock_guard guard(board.lock);
    if (!OpenedByCaller(board)) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    auto found = board.formats.find(format);
    if (found != board.formats.end()) return found->second;
    HGLOBAL made = Synthesize(board, format);
    // Storing the converted text gives it an owner that will free it, and a second call returns
    // the same handle.
    if (made != nullptr) board.formats[format] = made;
    return made;
}

// Needs no open clipboard. Either text format counts as available when the other is present,
// because GetClipboardData can convert it.
BOOL IsClipboardFormatAvailable(UINT format) {
    ClipboardState& board = Board();
    std::lock_guard guard(board.lock);
    if (board.formats.count(format) != 0) return TRUE;
    if (format == CF_TEXT) return board.formats.count(CF_UNICODETEXT) != 0 ? TRUE : FALSE;
    if (format == CF_UNICODETEXT) return board.formats.count(CF_TEXT) != 0 ? TRUE : FALSE;
    return FALSE;
}
