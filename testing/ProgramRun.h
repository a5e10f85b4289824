// One of our programs run to its end as users run it: its exit status and what it wrote
// on standard output and on standard error, each kept apart.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct ProgramRun {
    int status = -1;  // the exit status; -1 when it did not end by exiting
    std::string out;
    std::string err;

    // Starts `path` with the arguments (standard input empty) and waits for its end. A
    // program that should end by itself but may serve on instead is sent SIGTERM once its
    // standard output holds `stopOn` (when not empty).
    static ProgramRun Of(const std::string& path, const std::vector<std::string>& arguments,
                         const std::string& stopOn = "");
};

}  // namespace testing_support
