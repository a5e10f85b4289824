/*
 * Points four XDG variables at subfolders of a temporary folder and remembers their earlier values
 * for the destructor.
 */
#include "testing/PrivateXdgFolders.h"

#include <stdlib.h>

namespace testing_support {

PrivateXdgFolders::PrivateXdgFolders() {
    const std::pair<const char*, const char*> folders[] = {
        {"XDG_DATA_HOME", "data"}, {"XDG_CONFIG_HOME", "config"}, {"XDG_STATE_HOME", "state"}, {"XDG_CACHE_HOME", "cache"}};
    for (const auto& [variable, sub] : folders) {
        const char* before = getenv(variable);
        // The old value is copied before setenv, which may invalidate getenv's pointer; nullopt
        // marks a variable that was unset, so that it is unset again and not left empty.
        m_previous.emplace_back(variable, before ? std::optional<std::string>(before) : std::nullopt);
        std::filesystem::create_directories(m_dir.Path() / sub);
        setenv(variable, (m_dir.Path() / sub).c_str(), 1);
    }
}

PrivateXdgFolders::~PrivateXdgFolders() {
    for (const auto& [variable, before] : m_previous) {
        if (before)
            setenv(variable.c_str(), before->c_str(), 1);
        else
            unsetenv(variable.c_str());
    }
}

}  // namespace testing_support
