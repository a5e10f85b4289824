/*
 * Drives a single client command directly on the test's own thread, with no host in between. A
 * SoapScript holds the answers for named web calls, ScriptedSoapDriver plays them, and the test
 * command turns the answer into a stored result and a state. A run ends in Succeeded or Failed by
 * the sign of the code; Cancel makes the next run skip the call, and setting a notify target makes
 * the command ready again. Notify then passes the stored result on to the target window.
 */
#include <gtest/gtest.h>

#include "jovixserv/client/tests/ScriptedSoapDriver.h"
#include "platform/com/ComPtr.h"
#include "platform/user/tests/TestWindow.h"

using client_testing::CTestCommand;
using client_testing::ScriptedSoapDriver;
using client_testing::SoapScript;
using client_testing::Step;

struct ExecuteCase {
    const char* name;
    Step step;
    HRESULT result;
    CommandState state;
};

class CommandExecute : public testing::TestWithParam<ExecuteCase> {};

TEST_P(CommandExecute, ResultAndStateFollowTheWebCall) {
    const auto& c = GetParam();
    auto script = std::make_shared<SoapScript>();
    // The step is filed under the method name the command is created with below; the two must
    // match for the command to get this answer.
    script->Add(L"Call", c.step);
    ScriptedSoapDriver driver(script);
    CComPtr<CTestCommand> command = MakeComObject<CTestCommand>(L"Call");
    EXPECT_EQ(command->Execute(&driver), c.result);
    EXPECT_EQ(command->GetResult(), c.result);
    EXPECT_EQ(command->GetState(), c.state);
}

// S_FALSE is 1, a success code, so it must lead to Succeeded although it is not S_OK. The dispatch
// exception must come out as an ordinary result, not as a C++ exception leaving Execute.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, CommandExecute,
    testing::Values(ExecuteCase{"Success", Step{S_OK}, S_OK, CommandState::Succeeded},
                    ExecuteCase{"PositiveCodeCountsAsSuccess", Step{S_FALSE}, S_FALSE, CommandState::Succeeded},
                    ExecuteCase{"FailedCall", Step{E_ACCESSDENIED}, E_ACCESSDENIED, CommandState::Failed},
                    ExecuteCase{"DispatchException", Step{HRESULT_FROM_WIN32(ERROR_INTERNET_TIMEOUT), 0, nullptr, true},
                                HRESULT_FROM_WIN32(ERROR_INTERNET_TIMEOUT), CommandState::Failed}),
    [](const testing::TestParamInfo<ExecuteCase>& param) { return std::string(param.param.name); });

TEST(ClientCommand, NullBlockGivesInvalidArgAndKeepsTheState) {
    CComPtr<CTestCommand> command = MakeComObject<CTestCommand>(L"Call");
    EXPECT_EQ(command->Execute(nullptr), E_INVALIDARG);
    // The refusal is stored as the result, yet the state stays Ready because no run took place.
    EXPECT_EQ(command->GetResult(), E_INVALIDARG);
    EXPECT_EQ(command->GetState(), CommandState::Ready);
    EXPECT_EQ(command->doExecuteCalls, 0);
}

TEST(ClientCommand, CancelledCommandIsSkippedWithResultOneUntilRetargeted) {
    auto script = std::make_shared<SoapScript>();
    ScriptedSoapDriver driver(script);
    CComPtr<CTestCommand> command = MakeComObject<CTestCommand>(L"Call");
    EXPECT_EQ(command->Cancel(), S_OK);
    // S_FALSE is the result one that marks a skipped run. The counter and the empty call list show
    // that neither the command's own work nor the driver was reached.
    EXPECT_EQ(command->Execute(&driver), S_FALSE);
    EXPECT_EQ(command->GetState(), CommandState::Cancelled);
    EXPECT_EQ(command->doExecuteCalls, 0);
    EXPECT_TRUE(script->Calls().empty());

    EXPECT_EQ(command->SetNotify(NotifyTarget{nullptr, 9}), S_OK);
    EXPECT_EQ(command->GetState(), CommandState::Ready);
    EXPECT_EQ(command->GetResult(), S_OK);
    // Filled with values unlike the stored ones, so that both fields must be overwritten for the
    // checks to pass.
    NotifyTarget stored{reinterpret_cast<HWND>(1), 0};
    EXPECT_EQ(command->GetNotify(&stored), &stored);
    EXPECT_EQ(stored.window, nullptr);
    EXPECT_EQ(stored.cookie, 9);
    EXPECT_EQ(command->Execute(&driver), S_OK);
    EXPECT_EQ(command->GetState(), CommandState::Succeeded);
}

TEST(ClientCommand, NotifySendsResultCookieAndDataToAnExistingWindowOnly) {
    int seenCookie = 0;
    HRESULT seenResult = S_OK;
    int seenData = 0;
    testing_support::TestWindow window([&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        // wParam carries a pointer to the notification, and its data points to the command's int,
        // here 1234. The handler copies everything out while the message is being handled.
        if (message == WM_CLIENT_DONE) {
            const auto* n = reinterpret_cast<const CommandNotification*>(wParam);
            seenCookie = n->cookie;
            seenResult = n->result;
            seenData = *static_cast<int*>(n->data);
            return 0;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    });
    auto script = std::make_shared<SoapScript>();
    script->Add(L"Call", Step{E_FAIL});
    ScriptedSoapDriver driver(script);
    CComPtr<CTestCommand> command = MakeComObject<CTestCommand>(L"Call", 1234);
    command->SetNotify(NotifyTarget{window, 17});
    command->Execute(&driver);
    // The values are checked straight after this call with no message pumping, so the delivery has
    // to happen inside Notify.
    EXPECT_EQ(command->Notify(), S_OK);
    EXPECT_EQ(seenCookie, 17);
    EXPECT_EQ(seenResult, E_FAIL);
    EXPECT_EQ(seenData, 1234);

    DestroyWindow(window);
    // Cleared from 17, so that a late delivery to the destroyed window would show. Notify still
    // reports S_OK when there is nobody to tell.
    seenCookie = 0;
    EXPECT_EQ(command->Notify(), S_OK);
    EXPECT_EQ(seenCookie, 0);
}
