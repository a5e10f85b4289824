// Starts a program beside the test: a child of the test process that is killed when the test
// process ends, however it ends (a crashed test too), so that nothing a test starts outlives it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

// Starts `argv` (argv[0] looked up in PATH when it holds no slash) with its standard output
// and error appended to `output` (empty: the test's own), its environment changed by
// `environment` (an empty value unsets) and its standard input from `input` (empty:
// /dev/null). Its process id, for the caller to end and reap; -1 when it could not be started.
pid_t StartProgram(const std::vector<std::string>& argv, const std::filesystem::path& output = {},
                   const std::map<std::string, std::string>& environment = {},
                   const std::filesystem::path& input = {});

}  // namespace testing_support
