/*
 * Builds small zip archives in memory for tests, with entry names and Unix modes taken as given.
 * BuildZip lets libzip write into a memory source and reads the finished bytes back after closing;
 * a failed step throws.
 */
#include "platform/zip/tests/ZipBuilder.h"

#include <zip.h>

#include <cstdio>
#include <stdexcept>

namespace testing_support {

std::vector<unsigned char> BuildZip(const std::vector<ZipEntrySpec>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (buffer == nullptr) throw std::runtime_error("zip buffer");
    // Closing the archive gives up its reference to the source; this extra one keeps the bytes
    // readable afterwards.
    zip_source_keep(buffer);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (archive == nullptr) throw std::runtime_error("zip open");
    for (const ZipEntrySpec& entry : entries) {
        zip_int64_t index;
        if (!entry.name.empty() && entry.name.back() == '/') {
            index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_RAW);
        } else {
            // The data is not copied, so the specs must live until zip_close writes it.
            zip_source_t* data = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
            index = zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_RAW);
        }
        if (index < 0) throw std::runtime_error("zip add " + entry.name);
        // The mode goes into the upper 16 bits, where ReadEntry looks for it.
        if (entry.unixMode != 0)
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             entry.unixMode << 16);
    }
    if (zip_close(archive) != 0) throw std::runtime_error("zip close");
    std::vector<unsigned char> bytes;
    if (zip_source_open(buffer) == 0) {
        zip_source_seek(buffer, 0, SEEK_END);
        const zip_int64_t size = zip_source_tell(buffer);
        zip_source_seek(buffer, 0, SEEK_SET);
        bytes.resize(static_cast<std::size_t>(size));
        if (size > 0 && zip_source_read(buffer, bytes.data(), static_cast<zip_uint64_t>(size)) != size)
            throw std::runtime_error("zip read");
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    zip_error_fini(&error);
    return bytes;
}

std::vector<unsigned char> EmptyZip() {
    // An end record of 22 bytes, with its signature and zero counts, is a complete archive.
    std::vector<unsigned char> bytes(22, 0);
    bytes[0] = 'P';
    bytes[1] = 'K';
    bytes[2] = 5;
    bytes[3] = 6;
    return bytes;
}

}  // namespace testing_support
