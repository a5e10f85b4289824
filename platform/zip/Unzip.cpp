/*
 * Reads zip archives from memory through libzip and writes single entries below a base folder.
 * UnzipOpenBuffer makes the handle that holds the archive, the limits, the base folder and the
 * count of bytes written. Listing and extraction both pass through ReadEntry, which judges an
 * entry anew on each call, so extraction takes nothing but the index from the caller's ZIPENTRY. A
 * base folder must be set before extracting, and the caller's buffer must stay alive until
 * UnzipClose.
 */
#include "platform/zip/Unzip.h"

#include <sys/stat.h>
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

struct UnzipArchive {
    zip_t* archive = nullptr;
    std::string base;            // empty, or ends with "/"
    UNZIPLIMITS limits;
    std::uint64_t written = 0;   // bytes extracted so far
    ~UnzipArchive() {
        // Discarding closes the archive without trying to save anything, which suits one opened
        // read-only from the caller's memory.
        if (archive != nullptr) zip_discard(archive);
    }
};

namespace {

// The host system number zip uses for Unix. Only entries with this number have the upper half of
// their attributes read as a file mode.
constexpr std::uint8_t kOsUnix = 3;

// Filled by ReadEntry as its checks pass, so after a failure only part of it may be set.
struct EntryInfo {
    std::string path;   // the archive's path, "/" separators, no trailing "/"
    bool folder = false;
    std::uint64_t size = 0;
    DWORD method = 0;
};

// A relative path of plain components only.
bool IsSafePath(const std::string& path) {
    // 239 characters is the longest path accepted, which leaves room in ZIPENTRY::Name for a base
    // folder or the added separators.
    if (path.empty() || path.size() >= 240) return false;
    if (path.front() == '/' || path.front() == '\\') return false;
    if (path.size() >= 2 && path[1] == ':') return false;
    std::size_t start = 0;
    // The bound includes path.size() so that a trailing separator yields an empty last part and is
    // refused: for "a/", the second pass starts at 2, the length, and finds "". "Hat/../x" fails
    // on its second part.
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        // The cast matters for UTF-8 names: where char is signed, a byte such as 0xC3 would be
        // negative and count as a control character.
        for (const char c : part)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == ':') return false;
        start = end + 1;
    }
    return true;
}

// Checks run from the name to the file type, the size and the method, and the first failure
// decides the result. The method comes last, so ZR_METHOD means that everything else about the
// entry was accepted.
DWORD ReadEntry(UnzipArchive& unzip, zip_uint64_t index, EntryInfo& info) {
    zip_stat_t st;
    zip_stat_init(&st);
    // The raw flag returns the name bytes as stored, without a guess at their character set.
    if (zip_stat_index(unzip.archive, index, ZIP_FL_ENC_RAW, &st) != 0 || (st.valid & ZIP_STAT_NAME) == 0)
        return ZR_READ;
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method != ZIP_EM_NONE) return ZR_UNSAFE;
    std::string name = st.name;
    // Folders are recognised by a trailing separator, which is cut before the path check because
    // that check refuses an empty last part. Only one is cut, so "a//" is still refused.
    info.folder = !name.empty() && (name.back() == '/' || name.back() == '\\');
    if (info.folder) name.pop_back();
    if (!IsSafePath(name)) return ZR_UNSAFE;
    for (char& c : name)
        if (c == '\\') c = '/';
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(unzip.archive, index, 0, &opsys, &attributes) == 0 && opsys == kOsUnix) {
        // Unix hosts keep the mode in the upper 16 bits: a symbolic link with mode 0777 is stored
        // as 0xA1FF0000, which shifts down to 0xA1FF.
        const mode_t mode = attributes >> 16;
        const mode_t type = mode & S_IFMT;
        // Type 0 means the archive recorded permissions but no file type; such entries are judged
        // by their name alone.
        if (type != 0 && type != S_IFREG && type != S_IFDIR) return ZR_UNSAFE;
        if (type == S_IFDIR) info.folder = true;
        if (type == S_IFREG && info.folder) return ZR_UNSAFE;
    }
    // Streamed entries carry their sizes after the data; the central directory always has them.
    if ((st.valid & ZIP_STAT_SIZE) == 0 || (st.valid & ZIP_STAT_COMP_METHOD) == 0) return ZR_READ;
    info.size = st.size;
    if (info.size > unzip.limits.MaxEntrySize) return ZR_TOOBIG;
    info.path = name;
    // Set before the test below, so that the caller can report which method was not supported.
    info.method = st.comp_method;
    // Folders skip this test, since extracting one only creates a directory and unpacks no data.
    if (!info.folder && zip_compression_method_supported(st.comp_method, 0) == 0) return ZR_METHOD;
    return ZR_OK;
}

}  // namespace

DWORD UnzipOpenBuffer(HUNZIP* unzip, const void* buffer, std::size_t length, const char* password,
                      const UNZIPLIMITS* limits) {
    if (unzip == nullptr) return ZR_ARGS;
    *unzip = nullptr;
    if (buffer == nullptr || length == 0) return ZR_NOTZIP;
    if (password != nullptr && password[0] != '\0') return ZR_ARGS;
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer. It reads from the caller's memory directly, hence
    // the need to keep that memory until the handle is closed.
    zip_source_t* source = zip_source_buffer_create(buffer, length, 0, &error);
    if (source == nullptr) {
        zip_error_fini(&error);
        return ZR_NOTZIP;
    }
    // No ZIP_CHECKCONS: it refuses valid archives that other programs write (entries
    // streamed with data descriptors, zip64). Every entry is checked on its own instead
    // (ReadEntry), and extraction never writes more than the entry declares.
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (archive == nullptr) {
        // A failed open leaves the source with the caller; after a successful one the archive owns
        // it and must be the only one to free it.
        zip_source_free(source);
        return ZR_NOTZIP;
    }
    auto result = std::make_unique<UnzipArchive>();
    // From here the handle owns the archive, so the early return below also closes it.
    result->archive = archive;
    if (limits != nullptr) result->limits = *limits;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0 || static_cast<std::uint64_t>(count) > result->limits.MaxEntries) return ZR_TOOBIG;
    *unzip = result.release();
    return ZR_OK;
}

// Fills the entry for its Index under the current base folder. On failure the output fields keep
// their old values, except that ZR_METHOD still sets CompressionMethod.
DWORD UnzipGetItemA(HUNZIP unzip, ZIPENTRY* entry) {
    if (unzip == nullptr || entry == nullptr) return ZR_ARGS;
    if (entry->Index == static_cast<DWORD>(-1)) {
        entry->Index = static_cast<DWORD>(zip_get_num_entries(unzip->archive, 0));
        return ZR_OK;
    }
    if (entry->Index >= static_cast<std::uint64_t>(zip_get_num_entries(unzip->archive, 0))) return ZR_RANGE;
    EntryInfo info;
    const DWORD rc = ReadEntry(*unzip, entry->Index, info);
    if (rc == ZR_METHOD) entry->CompressionMethod = info.method;
    if (rc != ZR_OK) return rc;
    std::string name;
    // "Hat/a.bmp" is reported as "\Hat\a.bmp" without a base folder, and as "/tmp/x/Hat/a.bmp"
    // with the base "/tmp/x/".
    if (unzip->base.empty()) {
        name = "\\" + info.path;
        for (char& c : name)
            if (c == '/') c = '\\';
        if (info.folder) name += '\\';
    } else {
        name = unzip->base + info.path;
        if (info.folder) name += '/';
    }
    // Name must also hold the terminating zero, so 259 characters is the most that fits. Without a
    // base folder a name has at most 239 + 2 characters, so only a long base can fail here.
    if (name.size() >= sizeof(entry->Name)) return ZR_UNSAFE;
    std::memcpy(entry->Name, name.c_str(), name.size() + 1);
    entry->Attributes = info.folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    entry->UncompressedSize = info.size;
    entry->CompressionMethod = info.method;
    return ZR_OK;
}

// Stores the base with "/" separators and one at the end, so that paths can simply be appended:
// "out\hats" becomes "out/hats/". It affects later calls only; names already reported keep the old
// base.
DWORD UnzipSetBaseDirA(HUNZIP unzip, const char* folder) {
    if (unzip == nullptr) return ZR_ARGS;
    std::string base = folder != nullptr ? folder : "";
    for (char& c : base)
        if (c == '\\') c = '/';
    if (!base.empty() && base.back() != '/') base += '/';
    unzip->base = base;
    return ZR_OK;
}

DWORD UnzipItemToFileA(HUNZIP unzip, const char* name, const ZIPENTRY* entry) {
    if (unzip == nullptr || name == nullptr || entry == nullptr || unzip->base.empty()) return ZR_ARGS;
    if (entry->Index >= static_cast<std::uint64_t>(zip_get_num_entries(unzip->archive, 0))) return ZR_RANGE;
    EntryInfo info;
    // Runs before the name is compared and before anything is created, so a refused entry leaves
    // no folders behind.
    if (const DWORD rc = ReadEntry(*unzip, entry->Index, info); rc != ZR_OK) return rc;
    // The target is always the entry's own place below the base folder.
    std::string target = unzip->base + info.path;
    std::string given = name;
    // UnzipGetItemA ends folder names with "/", while the target has none; without this step a
    // reported folder name would never match. The comparison is otherwise exact, so a name with
    // "\" separators fails.
    if (!given.empty() && given.back() == '/') given.pop_back();
    if (given != target) return ZR_ARGS;
    namespace fs = std::filesystem;
    // The error_code overloads report failures here instead of throwing.
    std::error_code ec;
    const fs::path path(target);
    if (info.folder) {
        fs::create_directories(path, ec);
        // An existing folder is no error, so the code is tested rather than the returned bool,
        // which is false in that case.
        return ec ? ZR_WRITE : ZR_OK;
    }
    fs::create_directories(path.parent_path(), ec);
    if (ec) return ZR_WRITE;
    // Never write through a link planted earlier.
    if (fs::is_symlink(fs::symlink_status(path, ec))) return ZR_UNSAFE;
    zip_file_t* file = zip_fopen_index(unzip->archive, entry->Index, 0);
    if (file == nullptr) return ZR_READ;
    // Closes the entry on every return below.
    const std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> closer(file, zip_fclose);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return ZR_WRITE;
    std::vector<char> chunk(64 * 1024);
    std::uint64_t entryBytes = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(file, chunk.data(), chunk.size());
        if (n < 0) return ZR_READ;
        if (n == 0) break;
        entryBytes += static_cast<std::uint64_t>(n);
        // Kept in the handle and never reset, so extracting the same entry twice counts twice
        // against MaxTotalSize.
        unzip->written += static_cast<std::uint64_t>(n);
        // The caps were checked against the declared size: never write more than that.
        if (entryBytes > info.size) return ZR_READ;
        // Tested before the write, so the chunk that crosses a cap never reaches the file. With
        // MaxTotalSize 8192 and three entries of 4096 bytes, the third raises the sum to 12288 and
        // fails.
        if (entryBytes > unzip->limits.MaxEntrySize || unzip->written > unzip->limits.MaxTotalSize) return ZR_TOOBIG;
        out.write(chunk.data(), n);
        if (!out) return ZR_WRITE;
    }
    // Data that ends early is an error too: the entry must unpack to exactly its declared size.
    if (entryBytes != info.size) return ZR_READ;
    // Closing flushes what is still buffered and can fail, for example on a full disk, so the
    // stream is tested only afterwards.
    out.close();
    return out ? ZR_OK : ZR_WRITE;
}

std::string UnzipCompressionMethodName(DWORD method) {
    switch (method) {
        case 0: return "Stored";
        case 1: return "Shrink";
        case 2: case 3: case 4: case 5: return "Reduce";
        case 6: return "Implode";
        case 8: return "Deflate";
        case 9: return "Deflate64";
        case 10: return "PKWARE DCL Implode";
        case 12: return "BZip2";
        case 14: return "LZMA";
        case 18: return "IBM TERSE";
        case 19: return "IBM LZ77";
        case 20: case 93: return "Zstandard";
        case 94: return "MP3";
        case 95: return "XZ";
        case 96: return "JPEG";
        case 97: return "WavPack";
        case 98: return "PPMd";
        case 99: return "AES";
        default: return "number " + std::to_string(method);
    }
}

// Frees the archive along with the handle, which must not be used again. The caller's buffer may
// be released after this.
DWORD UnzipClose(HUNZIP unzip) {
    if (unzip == nullptr) return ZR_ARGS;
    delete unzip;
    return ZR_OK;
}
