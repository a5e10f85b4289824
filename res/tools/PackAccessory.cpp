// Packs one of our accessories as the web service serves it: a zip archive holding the
// folder entry "<sysname>/" and, inside it, the given files under their own names.
// Entries get a fixed time, so the same sources give the same archive.
// Usage: dezodu_pack_accessory <out.zip> <sysname> <file>...
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// 2026-01-01 00:00 UTC.
constexpr time_t kEntryTime = 1767225600;

int Fail(zip_t* archive, const char* what) {
    std::fprintf(stderr, "%s: %s\n", what, zip_strerror(archive));
    zip_discard(archive);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s out.zip sysname file...\n", argv[0]);
        return 2;
    }
    const std::string output = argv[1];
    const std::string sysname = argv[2];
    std::error_code ec;
    std::filesystem::remove(output, ec);
    int error = 0;
    zip_t* archive = zip_open(output.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
    if (!archive) {
        zip_error_t reason;
        zip_error_init_with_code(&reason, error);
        std::fprintf(stderr, "%s: %s\n", output.c_str(), zip_error_strerror(&reason));
        zip_error_fini(&reason);
        return 1;
    }
    const zip_int64_t folder = zip_dir_add(archive, sysname.c_str(), ZIP_FL_ENC_UTF_8);
    if (folder < 0 || zip_file_set_mtime(archive, static_cast<zip_uint64_t>(folder), kEntryTime, 0) < 0)
        return Fail(archive, sysname.c_str());
    for (int i = 3; i < argc; ++i) {
        const std::filesystem::path file = argv[i];
        if (!std::filesystem::is_regular_file(file, ec)) {
            std::fprintf(stderr, "%s: not a file\n", argv[i]);
            zip_discard(archive);
            return 1;
        }
        zip_source_t* source = zip_source_file(archive, argv[i], 0, -1);
        if (!source) return Fail(archive, argv[i]);
        const std::string name = sysname + "/" + file.filename().string();
        const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            return Fail(archive, argv[i]);
        }
        if (zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), kEntryTime, 0) < 0 ||
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             (0100644u) << 16) < 0)
            return Fail(archive, argv[i]);
    }
    if (zip_close(archive) < 0) return Fail(archive, output.c_str());
    return 0;
}
