// Runs a real program from PATH (zip, 7z, convert, python3...) the way a user's shell
// would, but with an argument vector and no shell. A program that is not installed
// fails the test with a message naming it: scripts/setup installs every tool a test runs.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

struct ToolRun {
    int status = -1;   // the exit status; -1 when the program did not run or was killed
    std::string out;   // its standard output, read through a pipe
    std::string err;   // its standard error
};

// Runs argv[0] (looked up in PATH) in `folder` (the current folder when empty), with
// `input` on its standard input. The standard output is a pipe, never a file, so a
// program writing an archive to "-" cannot seek back in it.
ToolRun RunTool(const std::vector<std::string>& argv, const std::filesystem::path& folder = {},
                const std::string& input = {});

// Writes `data` to `file`, creating its parent folders.
void WriteFile(const std::filesystem::path& file, const std::string& data);

}  // namespace testing_support
