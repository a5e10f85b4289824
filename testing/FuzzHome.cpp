// Linked into every fuzz target: before anything else of the target runs, its XDG folders
// and its temporary folder become folders of its own in the build tree (DEZODU_FUZZ_HOME),
// so that its logs, settings and scratch files never land in the user's folders or in /tmp.
#include <stdlib.h>

#include <filesystem>
#include <system_error>

namespace {

__attribute__((constructor(101))) void UseFoldersOfItsOwn() {
    const std::filesystem::path home = DEZODU_FUZZ_HOME;
    const struct {
        const char* variable;
        const char* folder;
    } places[] = {{"XDG_STATE_HOME", "state"}, {"XDG_DATA_HOME", "data"},   {"XDG_CONFIG_HOME", "config"},
                  {"XDG_CACHE_HOME", "cache"}, {"XDG_RUNTIME_DIR", "run"}, {"TMPDIR", "tmp"}};
    for (const auto& place : places) {
        const std::filesystem::path folder = home / place.folder;
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
        setenv(place.variable, folder.c_str(), 1);
    }
}

}  // namespace
