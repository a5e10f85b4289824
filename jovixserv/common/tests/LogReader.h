// Reads what the module's log gained since the reader was made.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "jovixserv/common/TracePoint.h"
#include "testing/TempDir.h"

// Takes the log's size at construction as a mark, then rereads the file on each call and returns
// what lies past it. A log shorter than the mark would make substr throw.
class LogReader {
public:
    LogReader() : m_start(testing_support::ReadFile(TraceLogPath()).size()) {}

    std::string NewText() const { return testing_support::ReadFile(TraceLogPath()).substr(m_start); }

    std::vector<std::string> NewLines() const {
        std::vector<std::string> lines;
        std::istringstream in(NewText());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

private:
    size_t m_start;
};
