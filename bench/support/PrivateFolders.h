// Private XDG folders (registry, runtime objects, data, log) for a benchmark that starts
// servers, made under /tmp and removed at the end, so a run never touches the user's own.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace bench_support {

class PrivateFolders {
public:
    explicit PrivateFolders(const std::string& name) {
        std::string pattern = "/tmp/dezodu-" + name + "-bench-XXXXXX";
        if (mkdtemp(pattern.data())) m_root = pattern;
        for (const char* variable : {"XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
            const auto dir = m_root / variable;
            std::filesystem::create_directories(dir);
            std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
            setenv(variable, dir.c_str(), 1);
        }
    }
    ~PrivateFolders() {
        std::error_code error;
        std::filesystem::remove_all(m_root, error);
    }
    PrivateFolders(const PrivateFolders&) = delete;
    PrivateFolders& operator=(const PrivateFolders&) = delete;

private:
    std::filesystem::path m_root;
};

}  // namespace bench_support
