// Fuzzes the accessory description reader: downloaded accessories are outside input.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "outside/doviv3dengine/Accessory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Made once, on the first input, and reused for the rest. The process id in its name keeps
    // fuzzers running side by side from overwriting each other's accessory.txt.
    static const std::filesystem::path folder = [] {
        const auto path = std::filesystem::temp_directory_path() / ("accessory_fuzz_" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    {
        // The inner block closes the file, and so flushes it, before Load opens it; trunc drops
        // what a longer earlier input left.
        std::ofstream file(folder / "accessory.txt", std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    doviv3d::AccessoryError error;
    (void)doviv3d::CAccessory::Load(folder, error);
    return 0;
}
