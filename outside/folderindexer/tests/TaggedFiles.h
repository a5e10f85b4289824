// Makes small music files for tests and benchmarks: silent MPEG audio frames with an
// ID3v2 tag.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

// About `seconds` of MPEG-1 Layer III frames (128 kbit/s, 44.1 kHz), tagged with the
// texts that are not empty (UTF-8).
void WriteTaggedMp3(const std::filesystem::path& path, int seconds, const std::string& title,
                    const std::string& album, const std::string& artist);

}  // namespace testing_support
