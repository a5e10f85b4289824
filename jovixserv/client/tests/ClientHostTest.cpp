/*
 * Exercises CClientHost, which runs commands on a worker thread, from the thread that owns the
 * windows. Execute with a target pointer queues the command and returns; its completion comes back
 * through this thread's message loop, so a test must pump before it can see notes or a shorter
 * pending list. Execute with a null target pointer waits for the result and dispatches messages
 * meanwhile, so a window handler can re-enter the host. The fixture's script answers and records
 * the web calls, and gate events hold a call or the driver factory at a chosen moment, which makes
 * the order between the threads repeatable.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "jovixserv/client/ClientHost.h"
#include "jovixserv/client/tests/ScriptedSoapDriver.h"
#include "platform/user/tests/TestWindow.h"

using client_testing::CTestCommand;
using client_testing::ScriptedSoapDriver;
using client_testing::SoapScript;
using client_testing::Step;
using testing_support::PumpUntil;
using testing_support::TestWindow;

namespace {

struct Note {
    HRESULT result;
    int cookie;
    int data;
};

// A window of the UI thread that records the notifications it receives.
class Receiver {
public:
    // The handler captures this, so a Receiver must stay at one address for as long as its window
    // lives.
    Receiver()
        : m_window([this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
              if (message != WM_CLIENT_DONE) return DefWindowProcW(hwnd, message, wParam, lParam);
              const auto* n = reinterpret_cast<const CommandNotification*>(wParam);
              // Copies the int that data points to, so a test can read the note after the handler
              // has returned. This relies on the commands used here having non-null int data.
              notes.push_back(Note{n->result, n->cookie, *static_cast<int*>(n->data)});
              return 0;
          }) {}
    NotifyTarget Target(int cookie) const { return NotifyTarget{m_window.Get(), cookie}; }
    void Destroy() { DestroyWindow(m_window); }

    std::vector<Note> notes;

private:
    // Declared after notes, so it is built later and destroyed earlier: the handler never runs
    // against a vector that does not exist.
    TestWindow m_window;
};

// A window that runs `action` when it gets WM_APP: lets a test act from inside a wait.
class Trigger {
public:
    explicit Trigger(std::function<void()> action)
        : m_window([action = std::move(action)](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
              if (message == WM_APP) {
                  action();
                  return 0;
              }
              return DefWindowProcW(hwnd, message, wParam, lParam);
          }) {}
    // Posted, not sent: the action runs only when a later message loop on this thread dispatches
    // it, such as the one inside a synchronous Execute.
    void Fire() { PostMessageW(m_window, WM_APP, 0, 0); }

private:
    TestWindow m_window;
};

CComPtr<CTestCommand> Command(const wchar_t* method, int data = 0) {
    return MakeComObject<CTestCommand>(method, data);
}

class ClientHostTest : public testing::Test {
protected:
    // The order matters. The host goes first, then the gates open so that a blocked worker can
    // move on, and the handles are closed only after the wait, because closing a handle that a
    // thread still waits on is undefined. The wait is bounded at 500 rounds of 10 ms, about five
    // seconds.
    void TearDown() override {
        host.reset();
        for (HANDLE gate : gates) {
            SetEvent(gate);
        }
        // Let a worker that was left behind finish and free the block.
        for (int i = 0; i < 500 && script.use_count() > 1; ++i) Sleep(10);
        for (HANDLE gate : gates) CloseHandle(gate);
    }

    // A manual-reset event that starts closed: once set it stays open, so it does not matter
    // whether the worker reaches it before or after SetEvent. The fixture owns the handle and
    // closes it in TearDown.
    HANDLE Gate() {
        gates.push_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        return gates.back();
    }

    // With a factoryGate the worker cannot create its driver until the event is set, which keeps
    // the host in its not-yet-ready phase for as long as a test needs. The factory runs on the
    // worker, so the constructor returns even while the gate is closed.
    void MakeHost(DWORD stopTimeoutMs = CClientHost::kStopTimeoutMs, HANDLE factoryGate = nullptr) {
        host = std::make_unique<CClientHost>(
            GetDesktopWindow(),
            [s = script, factoryGate]() -> std::unique_ptr<CSoapClientDriver> {
                if (factoryGate != nullptr) WaitForSingleObject(factoryGate, INFINITE);
                return std::make_unique<ScriptedSoapDriver>(s);
            },
            stopTimeoutMs);
    }

    void MakeReadyHost(DWORD stopTimeoutMs = CClientHost::kStopTimeoutMs) {
        MakeHost(stopTimeoutMs);
        // The executor window appears only once the worker is up, and Execute fails before that.
        // ASSERT_TRUE leaves just this helper, not the calling test.
        ASSERT_TRUE(PumpUntil([this] { return host->GetExecutorWindow() != nullptr; }));
    }

    // Gives up after ten seconds, so a call that never starts fails the test instead of hanging
    // it.
    bool WaitForCallStart() { return WaitForSingleObject(script->callStarted, 10000) == WAIT_OBJECT_0; }

    std::shared_ptr<SoapScript> script = std::make_shared<SoapScript>();
    std::unique_ptr<CClientHost> host;
    std::vector<HANDLE> gates;
};

}  // namespace

TEST_F(ClientHostTest, AsynchronousCommandsCompleteInPostingOrderOnTheWorker) {
    MakeReadyHost();
    Receiver receiver;
    // Only B gets a step; A and C have none and succeed, which shows that a failure in the middle
    // does not stop the queue.
    script->Add(L"B", Step{E_ACCESSDENIED});
    auto a = Command(L"A", 10), b = Command(L"B", 20), c = Command(L"C", 30);
    const NotifyTarget ta = receiver.Target(1), tb = receiver.Target(2), tc = receiver.Target(3);
    ASSERT_EQ(host->Execute(a, &ta), S_OK);
    ASSERT_EQ(host->Execute(b, &tb), S_OK);
    CComPtr<IClientCommand> out;
    ASSERT_EQ(host->Execute(c, &tc, &out), S_OK);
    // The optional third argument hands back the same command object, not a copy.
    EXPECT_EQ(out.p, static_cast<IClientCommand*>(c.p));
    EXPECT_EQ(host->GetPendingCount(), 3u);  // completions are handled by this thread's loop

    ASSERT_TRUE(PumpUntil([&] { return receiver.notes.size() == 3; }));
    EXPECT_EQ(receiver.notes[0].cookie, 1);
    EXPECT_EQ(receiver.notes[1].cookie, 2);
    EXPECT_EQ(receiver.notes[2].cookie, 3);
    EXPECT_EQ(receiver.notes[1].result, E_ACCESSDENIED);
    EXPECT_EQ(receiver.notes[2].data, 30);
    EXPECT_EQ(b->GetState(), CommandState::Failed);
    EXPECT_EQ(c->GetState(), CommandState::Succeeded);
    EXPECT_EQ(host->GetPendingCount(), 0u);
    EXPECT_EQ(script->Calls(), (std::vector<std::wstring>{L"A", L"B", L"C"}));
    // The calls must run off this thread, in a single-threaded apartment.
    for (DWORD thread : script->callThreads) EXPECT_NE(thread, GetCurrentThreadId());
    for (auto apartment : script->callApartments) EXPECT_EQ(apartment, platform::ApartmentKind::SingleThreaded);
}

TEST_F(ClientHostTest, CommandCancelledBeforeItRunsCompletesWithResultOneAndANotification) {
    MakeReadyHost();
    Receiver receiver;
    // The gate keeps A inside its web call, so B is certain to be still queued when CancelAll
    // runs.
    script->Add(L"A", Step{S_OK, 0, Gate()});
    auto a = Command(L"A"), b = Command(L"B");
    const NotifyTarget ta = receiver.Target(1), tb = receiver.Target(2);
    ASSERT_EQ(host->Execute(a, &ta), S_OK);
    ASSERT_EQ(host->Execute(b, &tb), S_OK);
    ASSERT_TRUE(WaitForCallStart());  // A is running, B waits behind it
    EXPECT_EQ(host->CancelAll(), S_OK);
    // Opened only after CancelAll. Had it been open earlier, B could have run before it was
    // cancelled.
    SetEvent(gates[0]);

    ASSERT_TRUE(PumpUntil([&] { return receiver.notes.size() == 2; }));
    EXPECT_EQ(receiver.notes[0].result, S_OK);  // already running: runs to its end
    EXPECT_EQ(a->GetState(), CommandState::Succeeded);
    EXPECT_EQ(receiver.notes[1].cookie, 2);
    EXPECT_EQ(receiver.notes[1].result, S_FALSE);
    EXPECT_EQ(b->GetState(), CommandState::Cancelled);
    EXPECT_EQ(b->doExecuteCalls, 0);
    EXPECT_EQ(script->Calls(), (std::vector<std::wstring>{L"A"}));
    EXPECT_EQ(host->GetPendingCount(), 0u);

    // Resubmitted, the cancelled command runs and notifies the target stored in it.
    ASSERT_EQ(host->Resubmit(b), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return receiver.notes.size() == 3; }));
    EXPECT_EQ(receiver.notes[2].cookie, 2);
    EXPECT_EQ(receiver.notes[2].result, S_OK);
    EXPECT_EQ(b->GetState(), CommandState::Succeeded);
    EXPECT_EQ(host->GetPendingCount(), 0u);
}

TEST_F(ClientHostTest, ResubmittedFailedCommandRunsAgain) {
    MakeReadyHost();
    Receiver receiver;
    // One step serves one call: the first Download times out, and the second finds no step left
    // and succeeds.
    script->Add(L"Download", Step{HRESULT_FROM_WIN32(ERROR_INTERNET_TIMEOUT)});
    auto download = Command(L"Download", 5);
    const NotifyTarget target = receiver.Target(77);
    ASSERT_EQ(host->Execute(download, &target), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return receiver.notes.size() == 1; }));
    EXPECT_EQ(download->GetState(), CommandState::Failed);
    // Resubmit takes no target, so the second note must carry cookie 77 from the target stored in
    // the command by Execute.
    ASSERT_EQ(host->Resubmit(download), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return receiver.notes.size() == 2; }));
    EXPECT_EQ(receiver.notes[1].cookie, 77);
    EXPECT_EQ(receiver.notes[1].result, S_OK);
    EXPECT_EQ(download->GetState(), CommandState::Succeeded);
    EXPECT_EQ(script->Calls().size(), 2u);
}

TEST_F(ClientHostTest, DestroyedOrNullTargetGetsNothingAndThePendingListStillEmpties) {
    MakeReadyHost();
    auto receiver = std::make_unique<Receiver>();
    script->Add(L"A", Step{S_OK, 0, Gate()});
    auto a = Command(L"A"), b = Command(L"B");
    // tb has a null window but is passed by address, so B is still asynchronous. Only a null
    // target pointer makes Execute wait.
    const NotifyTarget ta = receiver->Target(1), tb{nullptr, 2};
    ASSERT_EQ(host->Execute(a, &ta), S_OK);
    ASSERT_EQ(host->Execute(b, &tb), S_OK);
    // A is held at its gate or still queued, so its target window is certain to be gone before the
    // completion arrives.
    receiver->Destroy();
    SetEvent(gates[0]);
    ASSERT_TRUE(PumpUntil([&] { return host->GetPendingCount() == 0; }));
    EXPECT_TRUE(receiver->notes.empty());
    EXPECT_EQ(a->GetState(), CommandState::Succeeded);
    EXPECT_EQ(b->GetState(), CommandState::Succeeded);
}

TEST_F(ClientHostTest, NestedSynchronousCallsEachReturnTheirOwnResult) {
    MakeReadyHost();
    // Outer and Inner fail with different codes, so that a result handed to the wrong caller would
    // show.
    script->Add(L"Outer", Step{E_ACCESSDENIED, 50});
    script->Add(L"Inner", Step{HRESULT_FROM_WIN32(ERROR_NOT_FOUND)});
    auto outer = Command(L"Outer"), inner = Command(L"Inner");
    std::vector<std::string> order;
    HRESULT innerResult = S_OK;
    Trigger trigger([&] {
        innerResult = host->Execute(inner, nullptr);
        order.push_back("inner");
    });
    trigger.Fire();  // dispatched by the outer call's wait
    // Outer's wait dispatches the trigger, which calls Execute again on the same stack. The inner
    // call must therefore return first, although the worker received Outer first; that is why
    // order and Calls() differ.
    const HRESULT outerResult = host->Execute(outer, nullptr);
    order.push_back("outer");
    EXPECT_EQ(innerResult, HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
    EXPECT_EQ(outerResult, E_ACCESSDENIED);
    EXPECT_EQ(order, (std::vector<std::string>{"inner", "outer"}));
    EXPECT_EQ(script->Calls(), (std::vector<std::wstring>{L"Outer", L"Inner"}));
}

TEST_F(ClientHostTest, SynchronousCallKeepsWmQuitForTheOuterLoop) {
    MakeReadyHost();
    script->Add(L"A", Step{S_OK, 30});
    // The quit is posted by a handler that runs during the wait, so the wait meets WM_QUIT before
    // its own result is returned.
    Trigger trigger([] { PostQuitMessage(3); });
    trigger.Fire();
    auto a = Command(L"A");
    EXPECT_EQ(host->Execute(a, nullptr), S_OK);
    MSG msg;
    // Finding the quit with its exit code 3 shows that the wait did not swallow it; otherwise the
    // application's outer loop would never end. PM_REMOVE also clears it for later tests on this
    // thread.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(ClientHostTest, WaitingForTheWorkerServesMessagesAndKeepsWmQuitForTheOuterLoop) {
    HANDLE factoryGate = Gate();
    MakeHost(CClientHost::kStopTimeoutMs, factoryGate);
    // A time-out of 0 with the gate closed: the worker cannot be ready, so the answer must be
    // false.
    EXPECT_FALSE(host->WaitUntilReady(0));
    // Dispatched by the wait: the worker may come up only then, with the WM_QUIT behind it.
    Trigger trigger([factoryGate] { SetEvent(factoryGate); });
    trigger.Fire();
    PostQuitMessage(4);
    // The trigger opens the gate, so this succeeds only if the wait dispatches messages, and it
    // must go on waiting after it meets WM_QUIT.
    EXPECT_TRUE(host->WaitUntilReady(30000));
    EXPECT_NE(host->GetExecutorWindow(), nullptr);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 4u);
}

TEST_F(ClientHostTest, ExecuteFailsWithEPointerUntilTheWorkerIsReady) {
    HANDLE factoryGate = Gate();
    MakeHost(CClientHost::kStopTimeoutMs, factoryGate);
    Receiver receiver;
    auto a = Command(L"A");
    const NotifyTarget target = receiver.Target(1);
    // Both forms of Execute fail at once instead of queueing, and the zero pending count shows
    // that the refused command was not kept.
    EXPECT_EQ(host->Execute(a, &target), E_POINTER);
    EXPECT_EQ(host->Execute(a, nullptr), E_POINTER);
    EXPECT_EQ(host->Execute(nullptr, &target), E_POINTER);
    EXPECT_EQ(host->GetPendingCount(), 0u);
    SetEvent(factoryGate);
    ASSERT_TRUE(PumpUntil([this] { return host->GetExecutorWindow() != nullptr; }));
    // The same command object works after the refusals, and the script sees one call in all.
    EXPECT_EQ(host->Execute(a, nullptr), S_OK);
    EXPECT_EQ(script->Calls(), (std::vector<std::wstring>{L"A"}));
    EXPECT_EQ(host->Execute(nullptr, nullptr), E_POINTER);
}

TEST_F(ClientHostTest, AfterShutdownEveryExecuteFailsAndASecondShutdownDoesNothing) {
    MakeReadyHost();
    auto a = Command(L"A");
    EXPECT_EQ(host->Execute(a, nullptr), S_OK);
    EXPECT_EQ(host->Shutdown(), S_OK);
    EXPECT_EQ(host->GetExecutorWindow(), nullptr);
    EXPECT_EQ(host->GetWindow(), nullptr);
    {
        // The script is shared with the worker, so its release fields are read under its lock.
        std::lock_guard guard(script->lock);
        EXPECT_EQ(script->releases, 1);
        EXPECT_EQ(script->releaseThread, script->callThreads.at(0));  // released on the worker
    }
    Receiver receiver;
    const NotifyTarget target = receiver.Target(1);
    EXPECT_EQ(host->Execute(a, &target), E_POINTER);
    EXPECT_EQ(host->Execute(a, nullptr), E_POINTER);
    // Resubmit is refused in the same way as Execute, and the call count of 1 at the end confirms
    // that none of the refused commands ran.
    EXPECT_EQ(host->Resubmit(a), E_POINTER);
    EXPECT_EQ(host->Shutdown(), S_OK);
    EXPECT_EQ(host->GetExitCode(), 0u);
    EXPECT_EQ(script->Calls().size(), 1u);
}

TEST_F(ClientHostTest, SynchronousWaitEndedByShutdownReturnsAFailure) {
    MakeReadyHost();
    script->Add(L"A", Step{S_OK, 50});
    // The handler runs inside the synchronous wait below, so the host is shut down while Execute
    // is still on the stack.
    Trigger trigger([this] { host->Shutdown(); });
    trigger.Fire();
    auto a = Command(L"A");
    const HRESULT hr = host->Execute(a, nullptr);
    // The script would answer S_OK, so a failure here comes from the ended wait. The exact code is
    // left open.
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    EXPECT_EQ(host->GetExecutorWindow(), nullptr);
}

TEST_F(ClientHostTest, ShutdownAbandonsAWorkerStuckInAWebCall) {
    // The short stop time-out of 100 ms keeps the test quick, as Shutdown has to wait it out in
    // full.
    MakeReadyHost(100);
    Receiver receiver;
    script->Add(L"Hangs", Step{S_OK, 0, Gate()});
    auto hangs = Command(L"Hangs"), next = Command(L"Next");
    const NotifyTarget t1 = receiver.Target(1), t2 = receiver.Target(2);
    ASSERT_EQ(host->Execute(hangs, &t1), S_OK);
    ASSERT_EQ(host->Execute(next, &t2), S_OK);
    // Without this, Shutdown could come before the worker has entered the call, and the worker
    // would not be stuck.
    ASSERT_TRUE(WaitForCallStart());
    EXPECT_EQ(host->Shutdown(), S_OK);  // returns after the stop time-out
    EXPECT_EQ(host->GetExitCode(), Wrappers::CThreadBase::kAbandonedExitCode);
    EXPECT_EQ(host->Execute(next, &t2), E_POINTER);
    host.reset();  // the worker still holds the command it runs
    // Lets the abandoned worker return from its call after the host object is gone. It must then
    // stop without touching the host, and skip Next, which was still queued.
    SetEvent(gates[0]);
    for (int i = 0; i < 500 && script.use_count() > 1; ++i) Sleep(10);
    EXPECT_EQ(script.use_count(), 1);  // the worker ended and freed its block
    EXPECT_EQ(script->releases, 1);
    EXPECT_EQ(script->Calls(), (std::vector<std::wstring>{L"Hangs"}));  // no command after the stop
    // No completion may reach the window after the shutdown, not even for the call that did
    // finish.
    EXPECT_TRUE(receiver.notes.empty());
}
