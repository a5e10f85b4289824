// Gives one test case XDG folders of its own (data, config, state, cache) for its life and
// puts the previous ones back after, so that cases run in one process never see each
// other's files, settings or logs; the programs the case starts inherit them. The runtime
// folder stays the process's: its window socket and directory live there.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/TempDir.h"

namespace testing_support {

class PrivateXdgFolders {
public:
    PrivateXdgFolders();
    ~PrivateXdgFolders();
    PrivateXdgFolders(const PrivateXdgFolders&) = delete;
    PrivateXdgFolders& operator=(const PrivateXdgFolders&) = delete;

    const std::filesystem::path& Path() const { return m_dir.Path(); }

private:
    TempDir m_dir;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_previous;
};

}  // namespace testing_support
