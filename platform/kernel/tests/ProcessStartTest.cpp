// Starting programs with an argument vector, their exit codes, ending them (at once or by
// asking them), and the wait
// for input idle of a child that never waits for messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/kernel/Kernel.h"
#include "platform/kernel/ProcessEnd.h"
#include "testing/TempDir.h"

namespace {

// Ends the child with its owner, so a failed ASSERT leaves no sleeping process behind. For a child
// that has already ended the terminate call just fails, and the handles are still closed. Handles
// that stayed null after a failed start are skipped.
struct Started {
    PROCESS_INFORMATION info{};
    ~Started() {
        if (info.hProcess != nullptr) {
            TerminateProcess(info.hProcess, 1);
            CloseHandle(info.hProcess);
        }
        if (info.hThread != nullptr) CloseHandle(info.hThread);
    }
};

// The exit code is read only after the wait, because before the end it would be STILL_ACTIVE.
DWORD ExitCodeAfterEnd(HANDLE process) {
    EXPECT_EQ(WaitForSingleObject(process, 30000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(process, &code));
    return code;
}

TEST(ProcessStart, ArgumentsTravelUnsplitAndTheChildRunsInTheFolderGiven) {
    testing_support::TempDir dir;
    const auto folder = dir.Path() / "a folder with spaces";
    std::filesystem::create_directories(folder);
    const auto report = dir.Path() / "report.txt";
    // Spaces, shell characters and an empty argument would be split, expanded or lost if the
    // vector passed through a command line or a shell.
    const std::vector<std::string> args{"--report", report.string(), "/p", "/x y/startup.xml", "a;b|c $(d)", ""};
    Started child;
    ASSERT_TRUE(CreateProcessVector(DEZODU_PROCESS_CHILD, args, folder.c_str(), &child.info));
    EXPECT_NE(child.info.dwProcessId, 0u);
    EXPECT_EQ(GetProcessId(child.info.hProcess), child.info.dwProcessId);
    EXPECT_EQ(ExitCodeAfterEnd(child.info.hProcess), 0u);
    EXPECT_EQ(WaitForSingleObject(child.info.hThread, 0), WAIT_OBJECT_0) << "the thread handle ends with the process";
    std::ifstream in(report);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // The child writes its working folder and then the arguments after the report path, so five
    // lines are expected. The last is empty, from the empty argument. The folder is made canonical
    // because the child reports its real path, with links resolved.
    const std::vector<std::string> expected{std::filesystem::canonical(folder).string(), "/p", "/x y/startup.xml",
                                            "a;b|c $(d)", ""};
    EXPECT_EQ(lines, expected);
}

TEST(ProcessStart, ExitCodeIsStillActiveWhileRunningThenTheChildsOwn) {
    Started sleeper;
    ASSERT_TRUE(CreateProcessVector(DEZODU_PROCESS_CHILD, {"--sleep"}, nullptr, &sleeper.info));
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(sleeper.info.hProcess, &code));
    EXPECT_EQ(code, STILL_ACTIVE);

    Started exiting;
    ASSERT_TRUE(CreateProcessVector(DEZODU_PROCESS_CHILD, {"--exit", "7"}, nullptr, &exiting.info));
    EXPECT_EQ(ExitCodeAfterEnd(exiting.info.hProcess), 7u);
    EXPECT_EQ(ExitCodeAfterEnd(exiting.info.hProcess), 7u) << "the code stays once collected";
}

// The code given to the first call must stay: the second call asks for 3, fails, and leaves the 2
// in place.
TEST(ProcessStart, TerminateProcessEndsTheChildWithTheCodeGiven) {
    Started child;
    ASSERT_TRUE(CreateProcessVector(DEZODU_PROCESS_CHILD, {"--sleep"}, nullptr, &child.info));
    ASSERT_TRUE(TerminateProcess(child.info.hProcess, 2));
    EXPECT_EQ(ExitCodeAfterEnd(child.info.hProcess), 2u);
    EXPECT_FALSE(TerminateProcess(child.info.hProcess, 3)) << "an ended process cannot be ended again";
    EXPECT_EQ(ExitCodeAfterEnd(child.info.hProcess), 2u);
}

TEST(ProcessStart, RequestProcessEndAsksTheChildToEnd) {
    Started child;
    ASSERT_TRUE(CreateProcessVector(DEZODU_PROCESS_CHILD, {"--sleep"}, nullptr, &child.info));
    ASSERT_TRUE(RequestProcessEnd(child.info.hProcess));
    // A child ended by a signal gets 128 plus the signal number as its code, so SIGTERM, number
    // 15, gives 143.
    EXPECT_EQ(ExitCodeAfterEnd(child.info.hProcess), 128u + 15u) << "ended by SIGTERM, which it does not handle";
    EXPECT_FALSE(RequestProcessEnd(child.info.hProcess)) << "an ended process cannot be asked again";
    EXPECT_FALSE(RequestProcessEnd(GetCurrentProcess())) << "never this process";
}

// Each start must fail in the call itself, with its own error, and leave info untouched; with no
// child made there is nothing for a Started to clean up.
TEST(ProcessStart, MissingProgramOrFolderFailsWithItsError) {
    testing_support::TempDir dir;
    PROCESS_INFORMATION info{};
    EXPECT_FALSE(CreateProcessVector((dir.Path() / "broadcast.dll").string(), {}, nullptr, &info));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    std::ofstream((dir.Path() / "plain.txt").string()) << "not a program";
    EXPECT_FALSE(CreateProcessVector((dir.Path() / "plain.txt").string(), {}, nullptr, &info));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << "a file that cannot run";
    // The program is the good one here, so the error can only be about the folder.
    EXPECT_FALSE(CreateProcessVector(DEZODU_PROCESS_CHILD, {}, (dir.Path() / "missing").c_str(), &info));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
    EXPECT_EQ(info.hProcess, nullptr);
}

// The two children part the outcomes: one still running when the 50 ms are over gives
// WAIT_TIMEOUT, while one that ends without ever waiting for messages gives WAIT_FAILED.
TEST(ProcessStart, WaitForInputIdleTimesOutOrFailsForAChildWithoutMessageWaits) {
    Started sleeper;
    ASSERT_TRUE(CreateProcessVector(DEZODU_PROCESS_CHILD, {"--sleep"}, nullptr, &sleeper.info));
    EXPECT_EQ(WaitForInputIdle(sleeper.info.hProcess, 50), static_cast<DWORD>(WAIT_TIMEOUT));
    Started exiting;
    ASSERT_TRUE(CreateProcessVector(DEZODU_PROCESS_CHILD, {"--exit", "0"}, nullptr, &exiting.info));
    EXPECT_EQ(WaitForInputIdle(exiting.info.hProcess, 30000), WAIT_FAILED);
    EXPECT_EQ(WaitForInputIdle(GetCurrentProcess(), 0), WAIT_FAILED) << "only children we started";
}

}  // namespace
