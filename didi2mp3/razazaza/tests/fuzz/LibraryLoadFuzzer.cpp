// Feeds arbitrary bytes to the library file loader, as a library.xml beside track folders.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "didi2mp3/razazaza/Records.h"
#include "platform/kernel/Text.h"

namespace {

const std::filesystem::path& Folder() {
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "library-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) __builtin_trap();
        return std::filesystem::path(pattern);
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path library = Folder() / "library.xml";
    // A file that does not load is set aside beside itself: start each input in an empty folder.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(Folder(), ignored))
        std::filesystem::remove_all(entry.path(), ignored);
    {
        std::ofstream out(library, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    CRecords* records = nullptr;
    if (FAILED(CRecords::Create(&records))) return 0;
    const std::wstring path = platform::Utf8ToWide(library.string());
    records->Load(path.c_str());
    records->Save();
    records->Release();
    return 0;
}
