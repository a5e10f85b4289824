// Zip archives built in memory for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct ZipEntrySpec {
    std::string name;            // as stored; a trailing "/" makes a folder entry
    std::string data;
    std::uint32_t unixMode = 0;  // 0: none stored; else the Unix mode (type and permissions)
};

std::vector<unsigned char> BuildZip(const std::vector<ZipEntrySpec>& entries);
// An archive with no entries (just the end record).
std::vector<unsigned char> EmptyZip();

}  // namespace testing_support
