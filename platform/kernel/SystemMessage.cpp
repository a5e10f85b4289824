/*
 * Keeps one process-wide table from message codes to texts and copies a text out on request. The
 * table is built on first use from two fixed lists, with the Win32 codes also filed under their
 * HRESULT form, and entries can be added, replaced or removed while the program runs. Lookups and
 * changes both hold the table's lock, so a lookup sees an entry as it was before or after a
 * change, not halfway.
 */
#include "platform/kernel/SystemMessage.h"

#include <cwchar>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/kernel/LastError.h"

namespace {

struct MessageTable {
    std::mutex lock;
    std::unordered_map<DWORD, std::wstring> texts;  // guarded by `lock` (filled by the constructor)

    // Takes no lock, because other threads can reach the object only once the static in Table() is
    // fully built.
    MessageTable() {
        struct Entry {
            DWORD code;
            const wchar_t* text;
        };
        // Our own wording. Win32 codes are also reachable as their HRESULT (0x8007xxxx).
        static const Entry kWin32[] = {
            {ERROR_SUCCESS, L"The operation completed successfully."},
            {ERROR_INVALID_FUNCTION, L"Incorrect function."},
            {ERROR_FILE_NOT_FOUND, L"The system cannot find the file specified."},
            {ERROR_PATH_NOT_FOUND, L"The system cannot find the path specified."},
            {ERROR_TOO_MANY_OPEN_FILES, L"The system cannot open the file: too many files are open."},
            {ERROR_ACCESS_DENIED, L"Access is denied."},
            {ERROR_INVALID_HANDLE, L"The handle is invalid."},
            {ERROR_NOT_ENOUGH_MEMORY, L"Not enough memory is available to process this command."},
            {ERROR_INVALID_DATA, L"The data is invalid."},
            {ERROR_OUTOFMEMORY, L"Not enough memory is available to complete this operation."},
            {ERROR_NO_MORE_FILES, L"There are no more files."},
            {ERROR_WRITE_FAULT, L"The system cannot write to the specified device."},
            {ERROR_READ_FAULT, L"The system cannot read from the specified device."},
            {ERROR_SHARING_VIOLATION, L"The file is being used by another process."},
            {ERROR_HANDLE_EOF, L"Reached the end of the file."},
            {ERROR_NOT_SUPPORTED, L"The request is not supported."},
            {ERROR_FILE_EXISTS, L"The file exists."},
            {ERROR_INVALID_PARAMETER, L"The parameter is incorrect."},
            {ERROR_BROKEN_PIPE, L"The pipe has been ended."},
            {ERROR_DISK_FULL, L"There is not enough space on the disk."},
            {ERROR_INSUFFICIENT_BUFFER, L"The data area passed to a system call is too small."},
            {ERROR_INVALID_NAME, L"The file name, folder name or volume label syntax is incorrect."},
            {ERROR_MOD_NOT_FOUND, L"The specified module could not be found."},
            {ERROR_PROC_NOT_FOUND, L"The specified procedure could not be found."},
            {ERROR_DIR_NOT_EMPTY, L"The folder is not empty."},
            {ERROR_BAD_PATHNAME, L"The specified path is invalid."},
            {ERROR_BUSY, L"The requested resource is in use."},
            {ERROR_ALREADY_EXISTS, L"Cannot create a file when that file already exists."},
            {ERROR_FILENAME_EXCED_RANGE, L"The file name or extension is too long."},
            {ERROR_MORE_DATA, L"More data is available."},
            {WAIT_TIMEOUT, L"The wait operation timed out."},
            {ERROR_NO_MORE_ITEMS, L"No more data is available."},
            {ERROR_DIRECTORY, L"The folder name is invalid."},
            {ERROR_NOT_OWNER, L"The calling thread does not hold the mutex."},
            {ERROR_OPERATION_ABORTED, L"The I/O operation has been aborted."},
            {ERROR_NOACCESS, L"Invalid access to memory location."},
            {ERROR_CANTOPEN, L"The configuration registry key could not be opened."},
            {ERROR_CANTREAD, L"The configuration registry key could not be read."},
            {ERROR_CANTWRITE, L"The configuration registry key could not be written."},
            {ERROR_BADKEY, L"The configuration registry key is invalid."},
            {ERROR_KEY_DELETED, L"The registry key has been marked for deletion."},
            {ERROR_NOT_FOUND, L"Element not found."},
            {ERROR_NO_UNICODE_TRANSLATION, L"No mapping for the Unicode character exists in the target code page."},
            {ERROR_CANCELLED, L"The operation was cancelled by the user."},
            {ERROR_CONNECTION_REFUSED, L"The remote computer refused the network connection."},
            {ERROR_INVALID_WINDOW_HANDLE, L"Invalid window handle."},
            {ERROR_CLASS_ALREADY_EXISTS, L"Class already exists."},
            {ERROR_CLASS_DOES_NOT_EXIST, L"Class does not exist."},
            {ERROR_TIMEOUT, L"This operation returned because the time-out period expired."},
            {ERROR_INVALID_DATATYPE, L"The data type is invalid."},
        };
        static const Entry kHresults[] = {
            {static_cast<DWORD>(E_UNEXPECTED), L"Catastrophic failure"},
            {static_cast<DWORD>(E_NOTIMPL), L"Not implemented"},
            {static_cast<DWORD>(E_NOINTERFACE), L"No such interface supported"},
            {static_cast<DWORD>(E_POINTER), L"Invalid pointer"},
            {static_cast<DWORD>(E_ABORT), L"Operation aborted"},
            {static_cast<DWORD>(E_FAIL), L"Unspecified error"},
            {static_cast<DWORD>(E_PENDING), L"The data necessary to complete this operation is not yet available."},
        };
        for (const auto& e : kWin32) {
            // The line ending is added here, so the texts in the lists must not carry one. emplace
            // keeps an entry that is already there: if a code were listed twice, the first wording
            // would stay.
            texts.emplace(e.code, std::wstring(e.text) + L"\r\n");
            // The second key: ERROR_ACCESS_DENIED, 5, is also found as 0x80070005. Zero is left
            // out because HRESULT_FROM_WIN32 maps it to itself, the key just filed.
            if (e.code != 0) texts.emplace(static_cast<DWORD>(HRESULT_FROM_WIN32(e.code)), std::wstring(e.text) + L"\r\n");
        }
        // These codes are HRESULTs already and get one key. Assignment replaces, so a text here
        // would win over one filed above.
        for (const auto& e : kHresults) texts[e.code] = std::wstring(e.text) + L"\r\n";
    }
};

// A local static exists as soon as the first caller needs it, and threads that arrive together
// wait until one has built it.
MessageTable& Table() {
    static MessageTable table;
    return table;
}

}  // namespace

// The text is copied as stored, with no expansion of inserts. For ERROR_ACCESS_DENIED it is 17
// characters plus the line ending, 19 in all, so `size` must be at least 20 and the result is 19.
DWORD FormatMessageW(DWORD flags, const void* /*source*/, DWORD messageId, DWORD /*languageId*/, wchar_t* buffer,
                     DWORD size, void* /*arguments*/) {
    // With ALLOCATE_BUFFER a caller passes the address of a pointer in place of a buffer, so
    // characters written there would overwrite that pointer.
    if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0 ||
        buffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::wstring text;
    {
        auto& table = Table();
        std::lock_guard guard(table.lock);
        auto it = table.texts.find(messageId);
        if (it == table.texts.end()) {
            SetLastError(ERROR_NOT_FOUND);
            return 0;
        }
        // A copy, not a reference: once the lock is released another thread may erase or replace
        // the entry.
        text = it->second;
    }
    // The 1 is for the terminator. A text that does not fit is refused whole and the buffer is
    // left untouched.
    if (size == 0 || text.size() + 1 > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::wmemcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

namespace platform {

// Files the text under `code` alone: unlike for the built-in Win32 entries, no HRESULT key is
// added, so a caller that wants both forms registers both. The text is copied, so the view need
// only last for the call.
void RegisterMessageText(DWORD code, std::wstring_view text) {
    auto& table = Table();
    std::lock_guard guard(table.lock);
    table.texts[code] = std::wstring(text);
}

// Built-in entries can be erased too, and a built-in text that was replaced does not come back. A
// code without an entry is ignored.
void UnregisterMessageText(DWORD code) {
    auto& table = Table();
    std::lock_guard guard(table.lock);
    table.texts.erase(code);
}

}  // namespace platform
