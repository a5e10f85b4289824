/*
 * Builds a zip archive in memory for one music tool. The file contents are first gathered under a
 * folder named after the tool, then added to a libzip archive that writes into a growable buffer
 * source. After the archive is closed, the same buffer is opened again and copied into the
 * returned string.
 */
#include "service/TrackToolArchive.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <vector>

namespace service {
namespace {

struct SourceFree {
    void operator()(zip_source_t* s) const { zip_source_free(s); }
};
struct ArchiveDiscard {
    void operator()(zip_t* z) const { zip_discard(z); }
};

// The message is copied into the exception before unwinding discards the archive that owns the
// error text. Pass null when no archive exists.
[[noreturn]] void Fail(const char* what, zip_t* z) {
    throw std::runtime_error(std::string("track tool archive: ") + what + ": " + (z ? zip_strerror(z) : "libzip error"));
}

}  // namespace

// Document 7 by "anna" at revision 3 gives "Didi_Track7-anna_000003"; the zero padding makes names
// sort by revision.
std::string TrackToolName(const TrackTool& tool) {
    char revision[16];
    std::snprintf(revision, sizeof revision, "%06lld", static_cast<long long>(tool.revision));
    return "Didi_Track" + std::to_string(tool.didiId) + "-" + tool.author + "_" + revision;
}

std::string BuildTrackToolArchive(const std::string& sysname, const std::string& didi,
                                  const std::filesystem::path& templateFolder, size_t maxFileBytes) {
    // File contents must outlive the archive until it is written out.
    std::vector<std::pair<std::string, std::string>> files;
    files.emplace_back(sysname + "/didi.xml", didi);
    std::error_code ec;
    if (std::filesystem::is_directory(templateFolder, ec)) {
        std::vector<std::filesystem::path> names;
        for (const auto& entry : std::filesystem::directory_iterator(templateFolder, ec))
            if (entry.is_regular_file(ec) && entry.file_size(ec) <= maxFileBytes) names.push_back(entry.path());
        // Directory iteration has no defined order, so sorting keeps the entry order the same from
        // one build to the next.
        std::sort(names.begin(), names.end());
        for (const auto& path : names) {
            std::string name = path.filename().string();
            // 10 is the length of "track_tool", so only that prefix is replaced.
            if (name.rfind("track_tool", 0) == 0) name = sysname + name.substr(10);
            std::ifstream in(path, std::ios::binary);
            files.emplace_back(sysname + "/" + name,
                               std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
        }
    }

    zip_error_t error;
    zip_error_init(&error);
    std::unique_ptr<zip_source_t, SourceFree> buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!buffer) Fail("no buffer", nullptr);
    std::unique_ptr<zip_t, ArchiveDiscard> archive(zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error));
    zip_error_fini(&error);
    if (!archive) Fail("cannot open", nullptr);
    zip_source_keep(buffer.get());  // the archive's close must not free the buffer we read afterwards

    if (zip_dir_add(archive.get(), sysname.c_str(), ZIP_FL_ENC_UTF_8) < 0) Fail("folder entry", archive.get());
    for (const auto& [name, data] : files) {
        zip_source_t* source = zip_source_buffer(archive.get(), data.data(), data.size(), 0);
        if (!source) Fail("file source", archive.get());
        if (zip_file_add(archive.get(), name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
            // libzip takes over the source only when the add succeeds; after a failure it still
            // belongs to us.
            zip_source_free(source);
            Fail("file entry", archive.get());
        }
    }
    // The file data is read here, not when added. If closing fails, the archive remains ours, and
    // the unique_ptr discards it.
    if (zip_close(archive.get()) < 0) Fail("write", archive.get());
    archive.release();  // closed: freed by zip_close

    if (zip_source_open(buffer.get()) < 0) Fail("read back", nullptr);
    std::string bytes;
    char chunk[65536];
    zip_int64_t n;
    while ((n = zip_source_read(buffer.get(), chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<size_t>(n));
    zip_source_close(buffer.get());
    if (n < 0) Fail("read back", nullptr);
    return bytes;
}

}  // namespace service
