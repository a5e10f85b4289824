/*
 * Checks how a trace point turns a failed HRESULT into one line of the log and hands the code back
 * unchanged. Most tests create a LogReader first, then call Check or LogError, and compare what
 * the log has gained since. A logged line has the form "[3] text (file : line)". Two tests need a
 * child process with an unopened log; the others cover message texts, last errors and the early
 * return of RETURN_IF_FAILED.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "jovixserv/common/tests/LogReader.h"
#include "jovixserv/common/TracePoint.h"
#include "platform/kernel/Kernel.h"

namespace {
// Severity 1 makes this a failure, so Check logs it; it has a text only while a MessageOverride is
// alive.
constexpr HRESULT kTestCode = MAKE_HRESULT(1, FACILITY_ITF, 0x7A01);

// Ties the registered text to a scope. Other cases and tests expect "Non-system error" for
// kTestCode, so a text left behind would break them.
struct MessageOverride {
    explicit MessageOverride(const wchar_t* text) { platform::RegisterMessageText(kTestCode, text); }
    ~MessageOverride() { platform::UnregisterMessageText(kTestCode); }
};
}  // namespace

TEST(TracePoint, SuccessCodesPassUntouchedAndLogNothing) {
    LogReader log;
    // 0x00040001 has its top bit clear, so it is a success although it is neither S_OK nor
    // S_FALSE.
    for (HRESULT hr : {S_OK, S_FALSE, static_cast<HRESULT>(0x00040001)}) {
        EXPECT_EQ(TRACE_POINT().Check(hr), hr);
        EXPECT_EQ(LogError(TRACE_POINT(), hr, L"never %d", 1), hr);
    }
    EXPECT_EQ(log.NewText(), "");
}

TEST(TracePoint, FailureLogsMessageFileAndLine) {
    LogReader log;
    // The log names the line where TRACE_POINT stands, so the Check has to stay directly below
    // this line.
    const int line = __LINE__ + 1;
    EXPECT_EQ(TRACE_POINT().Check(E_FAIL), E_FAIL);
    const auto lines = log.NewLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "[3] Unspecified error (" + std::string(__FILE__) + " : " + std::to_string(line) + ")");
}

TEST(TracePoint, MessageTextVariants) {
    struct Case {
        const wchar_t* systemText;  // null: no entry at all
        const char* logged;
    } cases[] = {
        {nullptr, "Non-system error"},
        {L"", "Non-system error"},
        {L"Two ends\r\n", "Two ends"},
        {L"Only a feed\n", "Only a feed"},
        {L"Only a return\r", "Only a return\r"},
        {L"Double\r\n\r\n", "Double\r\n"},
        {L"Caf\u00e9 \u20ac \U0001F600", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
    };
    // One line break, "\r\n" or "\n", is cut from the end: "Double\r\n\r\n" keeps its first pair,
    // and a lone "\r" stays. Wide text arrives as UTF-8, where U+1F600 takes four bytes.
    for (const auto& c : cases) {
        std::optional<MessageOverride> text;
        if (c.systemText) text.emplace(c.systemText);
        LogReader log;
        TracePoint("file.cpp", 7).Check(kTestCode);
        EXPECT_EQ(log.NewText(), "[3] " + std::string(c.logged) + " (file.cpp : 7)\n") << c.logged;
    }
}

TEST(TracePoint, NonAsciiTextDoesNotSilenceLaterLines) {
    LogReader log;
    // \xD800 is half of a surrogate pair and has no UTF-8 form. How this line looks is left open;
    // what counts is that the next one is still written whole.
    LogError(TracePoint("a.cpp", 1), E_FAIL, L"%ls", L"\u00fcber \U0001F600 \xD800 bad");
    LogError(TracePoint("b.cpp", 2), E_FAIL, L"after");
    const auto lines = log.NewLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "[3] after (b.cpp : 2)");
}

TEST(TracePoint, LongLinesAreCutTo511CharactersAndKeepTheirLineEnd) {
    LogReader log;
    const std::wstring text(600, L'x');
    LogError(TracePoint("long.cpp", 3), E_FAIL, L"%ls", text.c_str());
    LogError(TracePoint("next.cpp", 4), E_FAIL, L"next");
    const std::string written = log.NewText();
    const auto firstEnd = written.find('\n');
    ASSERT_NE(firstEnd, std::string::npos);
    // The 511 include the line feed. With 4 characters for "[3] " and 1 for the line feed, 506 of
    // the 600 x fit, and the file and line are cut off.
    EXPECT_EQ(firstEnd + 1, 511u);
    EXPECT_EQ(written.substr(0, 4), "[3] ");
    EXPECT_EQ(written.substr(firstEnd + 1), "[3] next (next.cpp : 4)\n");
}

// Callers may check first and read GetLastError afterwards, so writing the log must not change it.
TEST(TracePoint, LastErrorSurvivesChecks) {
    SetLastError(ERROR_SHARING_VIOLATION);
    TRACE_POINT().Check(E_FAIL);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    LogError(TRACE_POINT(), E_POINTER, L"x");
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
}

// A last error of 0 still has to give a failure, hence E_FAIL. 0x12345 keeps its low 16 bits under
// 0x8007, giving 0x80072345, and a value that already is a failed HRESULT passes through.
TEST(TracePoint, HResultFromLastError) {
    struct Case {
        DWORD lastError;
        HRESULT expected;
    } cases[] = {
        {0, E_FAIL},
        {ERROR_ACCESS_DENIED, E_ACCESSDENIED},
        {0x12345, static_cast<HRESULT>(0x80072345)},
        {static_cast<DWORD>(E_POINTER), E_POINTER},
    };
    for (const auto& c : cases) {
        SetLastError(c.lastError);
        EXPECT_EQ(HResultFromLastError(), c.expected) << c.lastError;
    }
}

TEST(TracePoint, FormatSystemMessageRespectsTheBufferSize) {
    // The size includes the terminator: 5 leaves room for the 4 characters "Non-".
    wchar_t small[5];
    FormatSystemMessage(small, 5, kTestCode);
    EXPECT_STREQ(small, L"Non-");
    wchar_t buffer[64];
    FormatSystemMessage(buffer, 64, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_STREQ(buffer, L"The system cannot find the file specified.");
}

// These run in a fresh process: the log stream opens once per module.
TEST(TracePointFreshProcess, NothingLoggedMeansNoFile) {
    // The threadsafe style starts the test program anew for the child, so no earlier test has
    // opened the log there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TRACE_POINT().Check(S_OK);
            std::exit(std::filesystem::exists(TraceLogPath().parent_path()) ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
}

TEST(TracePointFreshProcess, UnwritableLogIsDroppedSilently) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            testing_support::TempDir dir;
            const auto blocker = dir.Path() / "file";
            std::FILE* f = std::fopen(blocker.c_str(), "w");
            std::fclose(f);
            setenv("XDG_STATE_HOME", blocker.c_str(), 1);  // a file where the folder should be
            const bool ok = TRACE_POINT().Check(E_FAIL) == E_FAIL &&
                            LogError(TRACE_POINT(), E_POINTER, L"dropped") == E_POINTER;
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

namespace {
// Runs `steps` in order through RETURN_IF_FAILED; `reached` counts the steps evaluated.
HRESULT RunSteps(const std::vector<HRESULT>& steps, int& reached, int& failLine) {
    for (HRESULT step : steps) {
        // Set before the macro, which leaves the function on a failure.
        failLine = __LINE__ + 1;
        // The comma expression counts evaluations, so a macro that used its argument twice would
        // show up in `reached`.
        RETURN_IF_FAILED((++reached, step));
    }
    return S_OK;
}
}  // namespace

TEST(TracePoint, ReturnIfFailedStopsAtTheFirstFailureAndLogsItsSite) {
    struct Case {
        std::vector<HRESULT> steps;
        HRESULT result;
        int reached;
        bool logged;
    } cases[] = {
        {{S_OK, S_FALSE, S_OK}, S_OK, 3, false},
        {{S_OK, E_ACCESSDENIED, E_FAIL}, E_ACCESSDENIED, 2, true},
        {{E_POINTER}, E_POINTER, 1, true},
    };
    for (const Case& c : cases) {
        LogReader log;
        int reached = 0;
        int line = 0;
        EXPECT_EQ(RunSteps(c.steps, reached, line), c.result);
        EXPECT_EQ(reached, c.reached) << "each expression is evaluated once, and none after a failure";
        const auto lines = log.NewLines();
        if (c.logged) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find("(" + std::string(__FILE__) + " : " + std::to_string(line) + ")"),
                      std::string::npos)
                << lines[0];
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
}
