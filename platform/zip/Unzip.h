// Zip extraction from a buffer in memory, after LiteUnzip: open, ask for an entry (index
// -1 gives the number of entries), name entries relative to a base folder, extract one
// entry to a file, close. Every function returns ZR_OK (0) on success.
//
// Entry names: with an empty base folder, the path in the archive preceded by one "\",
// with "\" as separator and a trailing "\" on folder entries; with a base folder set, the
// base folder followed by the path with "/" separators (the file that would be written).
//
// Safety: an entry named with an absolute path, a ".." component, a drive letter or a
// control character, a symbolic link, a device or another special file, an encrypted
// entry, or one beyond the caps (entry count, unpacked size of one entry and of the
// whole archive) is refused by UnzipGetItemA with ZR_UNSAFE; nothing is ever written
// outside the base folder. An entry that holds more data than its header declares
// fails while it is written.
//
// Archives are read as other zip programs write them: streamed ones (sizes in a data
// descriptor after each entry) and zip64 ones open. A file entry packed with a method
// this reader cannot unpack (Deflate64, LZMA, PPMd...) is reported by UnzipGetItemA with
// ZR_METHOD and its method, before anything is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/kernel/FileAttributes.h"

using HUNZIP = struct UnzipArchive*;

inline constexpr DWORD ZR_OK = 0;
inline constexpr DWORD ZR_ARGS = 1;      // bad argument
inline constexpr DWORD ZR_NOTZIP = 2;    // the buffer is no zip archive
inline constexpr DWORD ZR_RANGE = 3;     // no entry with that index
inline constexpr DWORD ZR_UNSAFE = 4;    // the entry is refused (see above)
inline constexpr DWORD ZR_WRITE = 5;     // the file could not be written
inline constexpr DWORD ZR_READ = 6;      // the entry could not be read (corrupt data)
inline constexpr DWORD ZR_TOOBIG = 7;    // a cap was exceeded
inline constexpr DWORD ZR_METHOD = 8;    // the entry's compression method is not supported

struct ZIPENTRY {
    DWORD Index = 0;              // in: the entry's index, or (DWORD)-1 for the count (out)
    DWORD Attributes = 0;         // out: FILE_ATTRIBUTE_DIRECTORY for folder entries
    std::uint64_t UncompressedSize = 0;
    DWORD CompressionMethod = 0;  // out: the zip method number (0 stored, 8 deflate...), also with ZR_METHOD
    char Name[260] = {};
};

// The caps checked on every archive.
struct UNZIPLIMITS {
    std::uint64_t MaxEntries = 10000;
    std::uint64_t MaxEntrySize = 256ull << 20;   // 256 MiB
    std::uint64_t MaxTotalSize = 1ull << 30;     // 1 GiB
};

// Opens the archive in `buffer` (kept by the caller until UnzipClose). Only the empty
// password (or none) is accepted. `limits` may be null (the defaults).
DWORD UnzipOpenBuffer(HUNZIP* unzip, const void* buffer, std::size_t length, const char* password,
                      const UNZIPLIMITS* limits = nullptr);
DWORD UnzipGetItemA(HUNZIP unzip, ZIPENTRY* entry);
// An empty or null folder clears the base folder.
DWORD UnzipSetBaseDirA(HUNZIP unzip, const char* folder);
// Writes entry `entry->Index` to `name` (as reported with the current base folder):
// folders are created, with their parents, as are a file's parent folders.
DWORD UnzipItemToFileA(HUNZIP unzip, const char* name, const ZIPENTRY* entry);
DWORD UnzipClose(HUNZIP unzip);

// The usual name of a zip compression method ("Deflate64", "LZMA", "PPMd"...), or
// "number N" for one without a name.
std::string UnzipCompressionMethodName(DWORD method);
