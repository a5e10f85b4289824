/*
 * Takes a path text apart by plain string work, without looking at the file system. SetPath resets
 * the parts and fills them from the text, and the getters and GetFullPath then work from those
 * parts. Directories are kept with a trailing "/", so joining the parts needs no separator.
 */
#include "jovixserv/common/Path.h"

#include <algorithm>

#include "platform/kernel/WinTypes.h"

std::string AddTrailingSlash(const std::string& text, bool) {
    if (text.empty() || text.back() == '/' || text.back() == '\\') return text;
    return text + "/";
}

void CPath::SetPath(const std::string& text, bool folderOnly, bool hasArguments) {
    // The source keeps the text as given, even when the text is then refused as too long or turns
    // out empty.
    m_source = text;
    m_drive.clear();
    m_directory.clear();
    m_relative = false;
    m_name.clear();
    m_extension.clear();
    if (text.size() >= MAX_PATH) return;

    std::string path = text;
    if (hasArguments) {
        // A quoted path runs to its closing quote, an unquoted one to the first blank.
        const size_t end = (!path.empty() && path[0] == '"') ? path.find('"', 1) : path.find(' ');
        // The closing quote stays in, because the next step strips quotes only as a pair.
        if (end != std::string::npos) path.erase(path[0] == '"' ? end + 1 : end);
    }
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"') path = path.substr(1, path.size() - 2);
    if (path.empty()) return;
    std::replace(path.begin(), path.end(), '\\', '/');

    const auto slash = path.rfind('/');
    m_directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    // Only the last dot splits: "/opt/x.tar.gz" gives the name "x.tar" and the extension "gz".
    const auto dot = last.rfind('.');
    const std::string stem = dot == std::string::npos ? last : last.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : last.substr(dot + 1);

    if (folderOnly) {
        m_directory = AddTrailingSlash(m_directory);
        // "/opt/v1.2" becomes "/opt/v1/", while "/opt/v1.2/" has an empty last component and stays
        // whole.
        if (!stem.empty()) m_directory += stem + "/";
    } else {
        m_name = stem;
        if (!m_name.empty()) m_extension = extension;
    }
    m_relative = !m_directory.empty() && m_directory[0] != '/';
}

std::string CPath::GetDirectory(int index) const {
    if (index < 0) return m_directory;
    int depth = 0;
    size_t start = 0;
    while (start < m_directory.size()) {
        size_t end = m_directory.find('/', start);
        if (end == std::string::npos) end = m_directory.size();
        // Empty pieces from a leading or doubled "/" don't count as a depth: in "/usr/lib/" index
        // 0 is "usr".
        if (end > start) {
            if (depth == index) return m_directory.substr(start, end - start);
            ++depth;
        }
        start = end + 1;
    }
    return {};
}

const char* CPath::GetFullPath() {
    m_fullPath = m_drive + m_directory + m_name;
    if (!m_extension.empty()) m_fullPath += "." + m_extension;
    return m_fullPath.c_str();
}
