/*
 * Checks that two modules can log into one file at the same time without mixing their lines. Three
 * threads log from the program and three through TraceTestModuleLog, 300 lines each, which must
 * give 900 whole lines per module.
 */
#include <gtest/gtest.h>

#include <regex>
#include <thread>
#include <vector>

#include "jovixserv/common/TracePoint.h"
#include "jovixserv/common/tests/LogReader.h"

extern "C" void TraceTestModuleLog(int count);

TEST(TwoModules, LinesOfBothModulesLandWholeInOneFile) {
    LogReader log;
    constexpr int kPerThread = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < kPerThread; ++i) LogError(TRACE_POINT(), E_FAIL, L"main line %d", i);
        });
        threads.emplace_back([] { TraceTestModuleLog(kPerThread); });
    }
    for (auto& t : threads) t.join();

    EXPECT_EQ(TraceLogPath().filename(), "common_tests.log");
    // The pattern must match a line from end to end, so a torn or joined line fails.
    const std::regex whole(R"(\[3\] (main|plugin) line \d+ \(.*\.cpp : \d+\))");
    int mainLines = 0, pluginLines = 0;
    for (const auto& line : log.NewLines()) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, whole)) << line;
        (match[1] == "main" ? mainLines : pluginLines)++;
    }
    EXPECT_EQ(mainLines, 3 * kPerThread);
    EXPECT_EQ(pluginLines, 3 * kPerThread);
}
