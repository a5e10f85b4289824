/*
 * Creates memory-backed mappings, maps views of them and tells whether another process has a named
 * one mapped. An unnamed mapping sits on an anonymous memory file, a named one on a SharedFile;
 * both are wrapped in the same handle object, so mapping a view treats them alike. Each view is
 * entered in a process-wide table by its address, because unmapping receives nothing but that
 * address and needs the length. The table entry also holds a reference to the mapping object.
 */
#include "platform/kernel/FileMapping.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

#include "platform/kernel/HResult.h"
#include "platform/kernel/LastError.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/kernel/Places.h"
#include "platform/kernel/Text.h"

namespace platform {
namespace {

class FileMappingObject : public KernelObject {
public:
    FileMappingObject(int fd, size_t size, bool writable) : m_fd(fd), m_size(size), m_writable(writable) {}
    // Takes the size from the file, not from the caller, so an existing mapping reports its real
    // size. Members are initialised in the order of their declaration: m_file must stay after m_fd
    // and m_size, since moving `file` away leaves nothing to read them from.
    explicit FileMappingObject(std::unique_ptr<SharedFile> file, bool writable)
        : m_fd(file->Fd()), m_size(file->Size()), m_writable(writable), m_file(std::move(file)) {}
    ~FileMappingObject() override {
        // A named mapping leaves its descriptor to m_file; closing it here too could hit a
        // descriptor number that is already in use again.
        if (!m_file) close(m_fd);
    }
    const std::string* SharedName() const override { return m_file ? &m_file->FileName() : nullptr; }

    int Fd() const { return m_fd; }
    size_t Size() const { return m_size; }
    bool Writable() const { return m_writable; }

private:
    int m_fd;
    size_t m_size;
    bool m_writable;
    std::unique_ptr<SharedFile> m_file;  // named mappings
};

struct View {
    size_t length;
    std::shared_ptr<FileMappingObject> mapping;
};

struct Views {
    std::mutex lock;
    std::map<const void*, View> byAddress;  // guarded by `lock`
};

// Allocated once and not destroyed, so views can still be unmapped by code that runs while the
// process exits.
Views& AllViews() {
    static auto* views = new Views;
    return *views;
}

bool ValidProtect(DWORD protect) { return protect == PAGE_READONLY || protect == PAGE_READWRITE; }

}  // namespace

std::shared_ptr<KernelObject> OpenSharedMapping(const std::string& fileName, bool writable) {
    auto shared = SharedFile::Open(fileName, {});
    return shared ? std::make_shared<FileMappingObject>(std::move(shared), writable) : nullptr;
}

}  // namespace platform

HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCWSTR name) {
    using platform::FileMappingObject;
    // The two halves form one 64-bit size: high 1 and low 0 give 4 GiB. The check below accepts 1
    // byte up to 1 TiB (2 to the power of 40).
    const uint64_t size = (static_cast<uint64_t>(maximumSizeHigh) << 32) | maximumSizeLow;
    if (file != INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    if (!platform::ValidProtect(protect) || size == 0 || size > (uint64_t{1} << 40)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const bool writable = protect == PAGE_READWRITE;
    if (name == nullptr || *name == 0) {
        const int fd = memfd_create("mapping", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
            // Record the error before close, which may change errno.
            platform::SetLastErrorFromErrno();
            if (fd >= 0) close(fd);
            return nullptr;
        }
        SetLastError(ERROR_SUCCESS);
        return platform::InsertHandle(std::make_shared<FileMappingObject>(fd, static_cast<size_t>(size), writable));
    }
    const auto fileName = platform::SharedObjectFileName("map", name);
    if (!fileName) return nullptr;
    bool existed = false;
    auto shared = platform::SharedFile::Create(*fileName, static_cast<size_t>(size), {}, {}, existed);
    if (!shared) return nullptr;
    HANDLE handle = platform::InsertHandle(std::make_shared<FileMappingObject>(std::move(shared), writable));
    // Comes after the handle is inserted so that no earlier step can replace it. With
    // ERROR_ALREADY_EXISTS the handle is still good, but the mapping may have another size than
    // the one asked for.
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCSTR name) {
    if (name == nullptr) return CreateFileMappingW(file, attributes, protect, maximumSizeHigh, maximumSizeLow, nullptr);
    const std::wstring wide = platform::Utf8ToWide(name);
    return CreateFileMappingW(file, attributes, protect, maximumSizeHigh, maximumSizeLow, wide.c_str());
}

HANDLE OpenFileMappingW(DWORD desiredAccess, BOOL, LPCWSTR name) {
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const auto fileName = platform::SharedObjectFileName("map", name);
    if (!fileName) return nullptr;
    auto shared = platform::SharedFile::Open(*fileName, {});
    if (!shared) return nullptr;
    // FILE_MAP_ALL_ACCESS contains the FILE_MAP_WRITE bit, so it opens a writable mapping too.
    const bool writable = (desiredAccess & FILE_MAP_WRITE) != 0;
    return platform::InsertHandle(std::make_shared<platform::FileMappingObject>(std::move(shared), writable));
}

HANDLE OpenFileMappingA(DWORD desiredAccess, BOOL inheritHandle, LPCSTR name) {
    if (name == nullptr) return OpenFileMappingW(desiredAccess, inheritHandle, nullptr);
    const std::wstring wide = platform::Utf8ToWide(name);
    return OpenFileMappingW(desiredAccess, inheritHandle, wide.c_str());
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow, SIZE_T numberOfBytes) {
    auto object = platform::LookupHandleAs<platform::FileMappingObject>(mapping);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const uint64_t offset = (static_cast<uint64_t>(offsetHigh) << 32) | offsetLow;
    const bool write = (desiredAccess & FILE_MAP_WRITE) != 0;
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    // mmap needs an offset on a page boundary. The offset is compared with the size before the
    // subtraction, which therefore cannot wrap. With 10000 bytes, 4096-byte pages and offset 4096,
    // 5904 bytes remain: a request for 6000 is refused with ERROR_ACCESS_DENIED, and a request for
    // 0 maps all 5904.
    if (offset % page != 0 || offset >= object->Size() || numberOfBytes > object->Size() - offset) {
        SetLastError(offset % page != 0 ? ERROR_MAPPED_ALIGNMENT : ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (write && !object->Writable()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    const size_t length = numberOfBytes != 0 ? numberOfBytes : static_cast<size_t>(object->Size() - offset);
    const int protection = write ? PROT_READ | PROT_WRITE : PROT_READ;
    void* view = mmap(nullptr, length, protection, MAP_SHARED, object->Fd(), static_cast<off_t>(offset));
    if (view == MAP_FAILED) {
        platform::SetLastErrorFromErrno();
        return nullptr;
    }
    auto& views = platform::AllViews();
    std::lock_guard guard(views.lock);
    views.byAddress[view] = platform::View{length, std::move(object)};
    return view;
}

BOOL UnmapViewOfFile(LPCVOID baseAddress) {
    // Declared outside the locked block so that the reference to the mapping is dropped after the
    // lock is released and the memory unmapped. If it is the last one, the object is destroyed at
    // that point.
    platform::View view;
    {
        auto& views = platform::AllViews();
        std::lock_guard guard(views.lock);
        auto it = views.byAddress.find(baseAddress);
        if (it == views.byAddress.end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        view = std::move(it->second);
        // The entry must go before munmap. Once the memory is unmapped, another thread's mmap may
        // get the same address and enter it in the table, and a later erase would remove that new
        // entry.
        views.byAddress.erase(it);
    }
    munmap(const_cast<void*>(baseAddress), view.length);
    return TRUE;
}

namespace platform {

bool ProcessMapsNamedMapping(DWORD processId, LPCWSTR name) {
    if (processId == 0 || name == nullptr) return false;
    const auto fileName = SharedObjectFileName("map", name);
    if (!fileName) return false;
    struct stat object {};
    if (stat((RuntimeDir() / *fileName).c_str(), &object) != 0) return false;
    // If the process is gone or its maps cannot be read, the stream fails, the loop does not run
    // and the answer is false.
    std::ifstream maps("/proc/" + std::to_string(processId) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        // address perms offset major:minor inode [path]
        std::istringstream fields(line);
        std::string address, perms, offset, device;
        unsigned long long inode = 0;
        if (!(fields >> address >> perms >> offset >> device >> inode) || inode != object.st_ino) continue;
        unsigned int major = 0, minor = 0;
        if (std::sscanf(device.c_str(), "%x:%x", &major, &minor) != 2) continue;
        // An inode number is unique only within its device, so both must match. The device field
        // is hexadecimal: "00:1a" gives major 0 and minor 26. The variables can share their names
        // with the macros major() and minor() because a function-like macro expands only before a
        // parenthesis.
        if (major == major(object.st_dev) && minor == minor(object.st_dev)) return true;
    }
    return false;
}

}  // namespace platform
