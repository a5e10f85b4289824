// The editor server's module in one process, with its waits replaced: the shutdown monitor
// and its time-out, the lock count of objects, class-object locks and windows, Edit and
// EndEdit on real frames (headless display) with an in-process sink, how the end of the
// last window sets the pause, and a frame whose window cannot be created.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "didi2mp3/dexoeditor/DidiEditorAppModule.h"
#include "didi2mp3/dexoeditor/MainFrame.h"
#include "didi2mp3/dexoeditor/ProxyEditor.h"
#include "didi2mp3/dexoeditor/ProxyEditorFactory.h"
#include "platform/audio/AudioDevice.h"
#include "platform/audio/tests/AudioFixture.h"
#include "platform/com/Apartment.h"
#include "platform/com/ComBSTR.h"
#include "platform/com/DispEventSink.h"
#include "platform/kernel/Thread.h"
#include "platform/kernel/Wait.h"
#include "platform/user/DisplayDriver.h"
#include "testing/TempDir.h"

namespace {

using namespace std::chrono_literals;

// The monitor's timed waits, held until the test answers each one. Waits without a
// time-out are real.
class ScriptedWaits {
public:
    DWORD Wait(HANDLE event, DWORD milliseconds) {
        if (milliseconds == INFINITE) return ::WaitForSingleObject(event, INFINITE);
        std::unique_lock lock(m_mutex);
        m_asked.push_back(milliseconds);
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return !m_answers.empty() || m_closed; });
        if (m_closed) return WAIT_TIMEOUT;
        const DWORD answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
    // Waits (bounded) until the monitor has asked for `count` timed waits; their time-outs.
    std::vector<DWORD> AwaitAsked(std::size_t count) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, 30s, [&] { return m_asked.size() >= count; });
        return m_asked;
    }
    void Answer(DWORD result) {
        std::lock_guard lock(m_mutex);
        m_answers.push_back(result);
        m_changed.notify_all();
    }
    // Lets every wait end (before the module stops its monitor).
    void Close() {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<DWORD> m_asked;
    std::deque<DWORD> m_answers;
    bool m_closed = false;
};

// The next thread message of `id` in this thread's queue, waiting for it (bounded).
std::optional<MSG> AwaitThreadMessage(UINT id) {
    const auto until = std::chrono::steady_clock::now() + 30s;
    MSG msg;
    while (std::chrono::steady_clock::now() < until) {
        if (::PeekMessageW(&msg, nullptr, id, id, PM_REMOVE)) return msg;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
    return std::nullopt;
}

bool HasThreadMessage(UINT id) {
    MSG msg;
    return ::PeekMessageW(&msg, nullptr, id, id, PM_NOREMOVE) != FALSE;
}

// The exit code of a WM_QUIT waiting in this thread's queue, if any.
std::optional<int> QuitCode() {
    MSG msg;
    if (::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) return static_cast<int>(msg.wParam);
    return std::nullopt;
}

std::wstring Text(BSTR b) { return b != nullptr ? std::wstring(b, SysStringLen(b)) : L"(null)"; }

// A client like the library dialog; "returned" marks where a call came back.
class Client {
public:
    HRESULT OnEditStarted(BSTR file) {
        log.push_back(L"started " + Text(file));
        return S_OK;
    }
    HRESULT OnEditFinished(BSTR file, BSTR xml, SHORT error) {
        log.push_back(L"finished " + Text(file) + L" " + std::to_wstring(error));
        document = Text(xml);
        return S_OK;
    }
    HRESULT OnEditSaved(BSTR, BSTR) { return S_OK; }
    static constexpr DispMember<Client> kEvents[] = {
        DispMethod<&Client::OnEditStarted>(L"OnEditStarted", DISPID_ONEDITSTARTED),
        DispMethod<&Client::OnEditFinished>(L"OnEditFinished", DISPID_ONEDITFINISHED),
        DispMethod<&Client::OnEditSaved>(L"OnEditSaved", DISPID_ONEDITSAVED),
    };
    CDispEventSink<Client> sink{this, DIID__IProxyEditorEvents, kEvents};
    std::vector<std::wstring> log;
    std::wstring document;
};

// A frame whose window refuses to be created.
class RefusingFrame : public CMainFrame {
protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_CREATE) return -1;
        return CMainFrame::WindowProc(message, wParam, lParam);
    }
};

class EditorModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        QuitCode();  // nothing left from an earlier test in this process
        platform::SetAudioOutput(platform::AudioOutput::NullManualClock);
        platform::SelectDisplay(platform::MakeHeadlessDisplay(1280, 800));
        module.SetWaits([this](HANDLE event, DWORD ms) { return waits.Wait(event, ms); },
                        [this](DWORD ms) { pauses.push_back(ms); });
        factory = MakeComObject<CProxyEditorFactory>(module);
    }
    void TearDown() override {
        waits.Close();
        module.StopMonitor();
        factory.Release();
        CoUninitialize();
    }

    CComPtr<IProxyEditor> NewEditor() {
        CComPtr<IProxyEditor> editor;
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IProxyEditor, reinterpret_cast<void**>(&editor)), S_OK);
        return editor;
    }

    std::wstring Track() {
        namespace ts = testing_support;
        ts::Pcm pcm = ts::Silence(0.3);
        ts::Append(pcm, ts::Tone(1.0, 220, 0.5));
        const auto path = dir.Path() / "track.ogg";
        ts::WriteAudioFile(path, pcm);
        return path.wstring();
    }

    // Serves the queue until the frame's track has loaded (bounded).
    static void AwaitLoaded(CMainFrame& frame) {
        const auto until = std::chrono::steady_clock::now() + 30s;
        MSG msg;
        while (!frame.TrackLoaded() && std::chrono::steady_clock::now() < until) {
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
            while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT) continue;
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
        }
        ASSERT_TRUE(frame.TrackLoaded());
    }

    testing_support::TempDir dir;
    ScriptedWaits waits;
    std::vector<DWORD> pauses;
    CDidiEditorAppModule module;
    CComPtr<IClassFactory> factory;
};

TEST_F(EditorModuleTest, ObjectsClassLocksAndWindowsCountAndAGivenBackLockNeverGoesBelowZero) {
    CComPtr<IProxyEditor> editor = NewEditor();
    EXPECT_EQ(module.GetLockCount(), 1);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(module.GetLockCount(), 2);
    ASSERT_EQ(editor->Edit(CComBSTR(dir.Path().wstring().c_str()), CComBSTR(L"g"), CComBSTR(L"")), S_OK);
    EXPECT_EQ(module.GetLockCount(), 3);
    EXPECT_EQ(editor->EndEdit(), S_OK);
    EXPECT_EQ(module.GetLockCount(), 2);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    editor.Release();
    EXPECT_EQ(module.GetLockCount(), 0);
    EXPECT_EQ(module.Unlock(), 0);
    EXPECT_EQ(module.GetLockCount(), 0);
}

TEST_F(EditorModuleTest, TheMonitorAsksToEndOnlyAfterAQuietTimeOutAndTheEndRevokesBeforeTheLoopEnds) {
    ASSERT_TRUE(module.StartMonitor(::GetCurrentThreadId()));
    // Armed at start: a server nobody uses ends too. A lock taken meanwhile keeps it.
    EXPECT_EQ(waits.AwaitAsked(1), std::vector<DWORD>{5000});
    CComPtr<IProxyEditor> editor = NewEditor();
    waits.Answer(WAIT_TIMEOUT);

    // The count falls to 0: a new time-out. Its end is answered only once the first
    // decision was made, so no message may be there from the first round.
    editor.Release();
    EXPECT_EQ(waits.AwaitAsked(2), (std::vector<DWORD>{5000, 5000}));
    EXPECT_FALSE(HasThreadMessage(CDidiEditorAppModule::WM_SHUTDOWN_DUE));
    waits.Answer(WAIT_TIMEOUT);
    ASSERT_TRUE(AwaitThreadMessage(CDidiEditorAppModule::WM_SHUTDOWN_DUE));

    // The main thread ends the loop only with the count still at 0.
    CComPtr<IProxyEditor> late = NewEditor();
    module.OnShutdownDue();
    EXPECT_FALSE(module.Stopping());
    EXPECT_EQ(QuitCode(), std::nullopt);
    late.Release();
    module.OnShutdownDue();
    EXPECT_TRUE(module.Stopping());
    EXPECT_EQ(QuitCode(), 0);

    // From here no object is made and no edit opens a window.
    CComPtr<IProxyEditor> refused;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IProxyEditor, reinterpret_cast<void**>(&refused)),
              CO_E_SERVER_STOPPING);
    EXPECT_EQ(refused, nullptr);
}

TEST_F(EditorModuleTest, AServerThatNobodyUsesEndsThroughItsMonitorWithExitCode0AfterThePause) {
    // The monitor's time-out ends at once; the loop gets the monitor's message.
    std::thread answer([this] {
        waits.AwaitAsked(1);
        waits.Answer(WAIT_TIMEOUT);
    });
    EXPECT_EQ(module.RunServer(), 0);
    answer.join();
    EXPECT_EQ(pauses, std::vector<DWORD>{1000});
    EXPECT_TRUE(module.Stopping());
}

TEST_F(EditorModuleTest, EndEditReportsTheDocumentBeforeItReturnsAndTheLastWindowEndsTheLoop) {
    ASSERT_TRUE(module.StartMonitor(::GetCurrentThreadId()));
    CComPtr<IProxyEditor> editor = NewEditor();
    Client client;
    ASSERT_EQ(client.sink.Advise(editor), S_OK);
    const std::wstring path = Track();
    ASSERT_EQ(editor->Edit(CComBSTR(path.c_str()), CComBSTR(L"{5A1B2C3D-0000-4000-8000-00000000AAAA}"),
                           CComBSTR(L"")),
              S_OK);
    client.log.push_back(L"Edit returned");
    ASSERT_NE(module.CurrentFrame(), nullptr);
    EXPECT_TRUE(::IsWindowVisible(module.CurrentFrame()->GetSafeHwnd()));
    EXPECT_EQ(module.GetLockCount(), 2);  // the object, the window
    AwaitLoaded(*module.CurrentFrame());

    EXPECT_EQ(editor->EndEdit(), S_OK);
    client.log.push_back(L"EndEdit returned");
    EXPECT_EQ(client.log, (std::vector<std::wstring>{L"started " + path, L"Edit returned", L"finished " + path + L" 0",
                                                     L"EndEdit returned"}));
    EXPECT_NE(client.document.find(L"5A1B2C3D-0000-4000-8000-00000000AAAA"), std::wstring::npos);
    EXPECT_EQ(module.CurrentFrame(), nullptr);

    // The client still holds its object: the loop ends (code 1), the pause stays.
    EXPECT_EQ(QuitCode(), 1);
    EXPECT_TRUE(module.Stopping());
    EXPECT_EQ(module.PauseTime(), 1000u);
    EXPECT_EQ(module.GetLockCount(), 1);
    // A late Edit on the object is refused, so that the client makes a new one.
    EXPECT_EQ(editor->Edit(CComBSTR(path.c_str()), CComBSTR(L"g"), CComBSTR(L"")), CO_E_SERVER_STOPPING);
    EXPECT_EQ(module.OpenFrames(), 0u);
    client.sink.Unadvise(editor);
}

TEST_F(EditorModuleTest, AWindowKeepsItsObjectAfterTheClientLetGoAndItsCloseEndsAtOnce) {
    CComPtr<IProxyEditor> editor = NewEditor();
    Client client;
    ASSERT_EQ(client.sink.Advise(editor), S_OK);
    ASSERT_EQ(editor->Edit(CComBSTR(L"/no/such/track.mp3"), CComBSTR(L"g"), CComBSTR(L"<DidiResource/>")), S_OK);
    CMainFrame* frame = module.CurrentFrame();
    ASSERT_NE(frame, nullptr);
    editor.Release();  // the client goes without EndEdit; its sink stays connected
    EXPECT_EQ(module.GetLockCount(), 2);

    ::SendMessageW(frame->GetSafeHwnd(), WM_CLOSE, 0, 0);  // the user closes the window
    EXPECT_EQ(client.log, (std::vector<std::wstring>{L"started (null)", L"finished (null) 1"}));
    EXPECT_EQ(client.document, L"(null)");  // no document from an empty model
    EXPECT_EQ(module.GetLockCount(), 0);
    EXPECT_EQ(module.ShutdownTimeout(), 0u);
    EXPECT_EQ(module.PauseTime(), 0u);
    EXPECT_EQ(QuitCode(), 1);
}

TEST_F(EditorModuleTest, TwoEditsOpenTwoWindowsEndEditClosesTheLatestAndOnlyTheLastEndsTheLoop) {
    CComPtr<IProxyEditor> editor = NewEditor();
    Client client;
    ASSERT_EQ(client.sink.Advise(editor), S_OK);
    ASSERT_EQ(editor->Edit(CComBSTR(L"/no/first.mp3"), CComBSTR(L"a"), CComBSTR(L"")), S_OK);
    CMainFrame* first = module.CurrentFrame();
    const HWND firstWindow = first->GetSafeHwnd();
    ASSERT_EQ(editor->Edit(CComBSTR(L"/no/second.mp3"), CComBSTR(L"b"), CComBSTR(L"")), S_OK);
    EXPECT_NE(module.CurrentFrame(), first);
    EXPECT_EQ(module.OpenFrames(), 2u);
    EXPECT_EQ(module.GetLockCount(), 3);

    EXPECT_EQ(editor->EndEdit(), S_OK);
    EXPECT_EQ(module.OpenFrames(), 1u);
    EXPECT_TRUE(::IsWindow(firstWindow));
    EXPECT_EQ(module.CurrentFrame(), nullptr);  // the closed one was current; none is now
    EXPECT_EQ(QuitCode(), std::nullopt);
    EXPECT_FALSE(module.Stopping());
    EXPECT_EQ(editor->EndEdit(), S_OK);  // no current frame: nothing happens
    EXPECT_TRUE(::IsWindow(firstWindow));

    ::SendMessageW(firstWindow, WM_CLOSE, 0, 0);
    EXPECT_EQ(QuitCode(), 1);
    EXPECT_EQ(module.PauseTime(), 1000u);
    client.sink.Unadvise(editor);
}

TEST_F(EditorModuleTest, AWindowThatCannotBeCreatedFailsEditTakesNoLockAndDoesNotBecomeCurrent) {
    CComPtr<IProxyEditor> editor = NewEditor();
    ASSERT_EQ(editor->Edit(CComBSTR(L"/no/first.mp3"), CComBSTR(L"a"), CComBSTR(L"")), S_OK);
    CMainFrame* open = module.CurrentFrame();
    module.SetFrameMaker([] { return std::make_unique<RefusingFrame>(); });
    EXPECT_EQ(editor->Edit(CComBSTR(L"/no/second.mp3"), CComBSTR(L"b"), CComBSTR(L"")), E_FAIL);
    EXPECT_EQ(module.CurrentFrame(), open);
    EXPECT_EQ(module.OpenFrames(), 1u);
    EXPECT_EQ(module.GetLockCount(), 2);
    EXPECT_EQ(QuitCode(), std::nullopt);
    EXPECT_EQ(editor->EndEdit(), S_OK);
    EXPECT_EQ(module.GetLockCount(), 1);
}

TEST_F(EditorModuleTest, EndEditDuringAModalDialogClosesTheWindowOnlyWhenTheDialogEnds) {
    CComPtr<IProxyEditor> editor = NewEditor();
    Client client;
    ASSERT_EQ(client.sink.Advise(editor), S_OK);
    ASSERT_EQ(editor->Edit(CComBSTR(L"/no/track.mp3"), CComBSTR(L"a"), CComBSTR(L"")), S_OK);
    const HWND frame = module.CurrentFrame()->GetSafeHwnd();

    // While the dialog runs (the frame disabled under it), EndEdit comes in: it returns with
    // the window kept; the window closes once the dialog has given the frame back.
    ::EnableWindow(frame, FALSE);
    EXPECT_EQ(editor->EndEdit(), S_OK);
    EXPECT_TRUE(::IsWindow(frame));
    EXPECT_EQ(client.log.size(), 1u);  // started only
    ::EnableWindow(frame, TRUE);
    MSG msg;
    while (::PeekMessageW(&msg, frame, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
    EXPECT_FALSE(::IsWindow(frame));
    ASSERT_EQ(client.log.size(), 2u);
    EXPECT_EQ(client.log[1], L"finished (null) 1");
    EXPECT_EQ(QuitCode(), 1);
    client.sink.Unadvise(editor);
}

}  // namespace
