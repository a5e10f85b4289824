// Fuzz target: ini text of any shape parses without fault, and every record is well formed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "jovixserv/common/IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<CIniFile::Record> records;
    CIniFile::Parse(std::string(reinterpret_cast<const char*>(data), size), records);
    for (const auto& r : records) {
        if (r.commented != ' ' && r.commented != '#' && r.commented != ';') std::abort();
        if (r.section.find('\n') != std::string::npos || r.key.find('\n') != std::string::npos) std::abort();
    }
    return 0;
}
