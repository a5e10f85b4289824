/*
 * Checks the form of a tool's name, cuts it into base and version, and orders versions of digits
 * as strings, so that no length can overflow an integer.
 */
#include "jovixserv/engine/tools/ToolNames.h"

#include <algorithm>

#include "jovixserv/client/AccessoryArchive.h"

bool IsToolName(const std::string& name) {
    if (!IsSafeSysname(name) || name.find_first_of("*?") != std::string::npos || name.front() == '.') return false;
    const auto first = name.find('_');
    const auto last = name.rfind('_');
    if (first == std::string::npos || first == last) return false;
    // In "a__1" the search from position 2 finds the second '_' at 2, which is not beyond 2, so
    // the empty middle part is refused.
    return first > 0 && last + 1 < name.size() && name.find('_', first + 1) > first + 1;
}

bool SplitToolVersion(const std::string& name, std::string& base, std::string& version) {
    const auto last = name.rfind('_');
    if (last == std::string::npos) return false;
    base = name.substr(0, last);
    version = name.substr(last + 1);
    return true;
}

bool IsNumericVersion(const std::string& version) {
    return !version.empty() && std::all_of(version.begin(), version.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int CompareVersions(const std::string& a, const std::string& b) {
    const auto strip = [](const std::string& v) {
        const auto digit = v.find_first_not_of('0');
        return digit == std::string::npos ? std::string() : v.substr(digit);
    };
    const std::string x = strip(a), y = strip(b);
    // Without leading zeros, more digits mean a larger value: "9" is shorter than "10". Equal
    // lengths compare digit by digit.
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    return x.compare(y);
}
