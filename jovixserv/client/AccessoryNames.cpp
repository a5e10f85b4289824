/*
 * Classifies a system name by substring search and cuts its key out at the underscores.
 */
#include "jovixserv/client/AccessoryNames.h"

#include <vector>

std::int32_t GetToolTypeFromName(const std::string& sysname) {
    // The order of the tests matters: a name holding both "eJov" and "Music" gives 2, not 6.
    if (sysname.find("eJov") != std::string::npos) return 2;
    if (sysname.find("didiJov") != std::string::npos) return 3;
    if (sysname.find("DIDI_Dexodance") != std::string::npos) return 5;
    if (sysname.find("Music") != std::string::npos) return 6;
    return 1;
}

std::string GetKeyFromName(const std::string& sysname, std::int32_t kind) {
    std::vector<std::string> runs;
    size_t pos = 0;
    // Two runs are enough for either choice below: "__abc__eJov_x" yields "abc" and "eJov", so
    // kind 2 gets "eJov" and other kinds "abc".
    while (pos < sysname.size() && runs.size() < 2) {
        const size_t start = sysname.find_first_not_of('_', pos);
        if (start == std::string::npos) break;
        const size_t end = sysname.find('_', start);
        runs.push_back(sysname.substr(start, end == std::string::npos ? std::string::npos : end - start));
        pos = end == std::string::npos ? sysname.size() : end;
    }
    const size_t wanted = kind == 2 ? 1 : 0;
    return wanted < runs.size() ? runs[wanted] : std::string();
}
