// The editor's main frame on the headless display with its artwork, on generated tracks,
// with an in-process sink for its events: the status panes of a track, a file that cannot
// be opened, closing while the loader runs, Close posting and EndEdit's WM_CLOSE sending,
// the status-bar toggle, Save by Ctrl+S and the minimum size.
#include <gtest/gtest.h>

#include <chrono>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "didi2mp3/dexoeditor/MainFrame.h"
#include "didi2mp3/dexoeditor/ProxyEditorEvents.h"
#include "platform/audio/AudioDevice.h"
#include "platform/audio/tests/AudioFixture.h"
#include "platform/com/ComBSTR.h"
#include "platform/com/DispEventSink.h"
#include "platform/com/IConnectionPointContainerImpl.h"
#include "platform/kernel/Text.h"
#include "platform/kernel/Thread.h"
#include "platform/user/DisplayDriver.h"
#include "testing/TempDir.h"

namespace {

// Drains this thread's queue without waiting: PeekMessageW returns at once when nothing is queued.
// The count stops a window that keeps posting to itself from hanging the test, since one call
// handles at most 10000 messages.
void Pump() {
    MSG msg;
    for (int i = 0; i < 10000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        // Keyboard shortcuts are taken here, before translation and dispatch, so a message that
        // was consumed must not go on to its window as well. The Ctrl+S test depends on this step.
        if (CWnd::WalkPreTranslateTree(nullptr, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// The part of the ProxyEditor object the frame talks to.
class Source final : public IConnectionPointContainerImpl {
public:
    // The connection point has to be registered before SetUp calls Advise on this object, or the
    // sink would find nothing to connect to.
    Source() { RegisterConnectionPoint(&events); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        // Only the two interfaces needed for finding the connection points are answered.
        if (riid != IID_IUnknown && riid != IID_IConnectionPointContainer) return E_NOINTERFACE;
        *object = static_cast<IConnectionPointContainer*>(this);
        return S_OK;
    }
    // The fixture owns this object as a plain member, so the counts are constants and Release
    // never deletes anything.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    CProxy_IProxyEditorEvents events{this};
};

// One recorded call. The strings are optional so that a null BSTR stays distinct from an empty
// one; the tests rely on that difference to tell "no document" from a document without text.
struct Event {
    std::wstring name;
    std::optional<std::wstring> file;
    std::optional<std::wstring> xml;
    short error = 0;
};

std::optional<std::wstring> Text(BSTR b) {
    if (b == nullptr) return std::nullopt;
    // The length comes from the BSTR's own prefix, so text after an embedded null character is
    // kept.
    return std::wstring(b, SysStringLen(b));
}

// A client like the library dialog.
class Client {
public:
    // The handlers run inside the frame's call, and the BSTRs belong to the caller. Text copies
    // them, so the record stays valid after the call returns.
    HRESULT OnEditStarted(BSTR file) {
        events.push_back({L"started", Text(file), std::nullopt, 0});
        return S_OK;
    }
    HRESULT OnEditFinished(BSTR file, BSTR xml, SHORT error) {
        events.push_back({L"finished", Text(file), Text(xml), error});
        return S_OK;
    }
    HRESULT OnEditSaved(BSTR file, BSTR xml) {
        events.push_back({L"saved", Text(file), Text(xml), 0});
        return S_OK;
    }
    // Ties each dispatch id to its handler. An event missing from this table would not be
    // recorded, and a test that expects no such event would then pass without proving anything.
    static constexpr DispMember<Client> kEvents[] = {
        DispMethod<&Client::OnEditStarted>(L"OnEditStarted", DISPID_ONEDITSTARTED),
        DispMethod<&Client::OnEditFinished>(L"OnEditFinished", DISPID_ONEDITFINISHED),
        DispMethod<&Client::OnEditSaved>(L"OnEditSaved", DISPID_ONEDITSAVED),
    };
    CDispEventSink<Client> sink{this, DIID__IProxyEditorEvents, kEvents};
    std::vector<Event> events;
};

class MainFrameTest : public ::testing::Test {
protected:
    // The null audio device and the headless display are chosen before a test creates its frame.
    // Advising here, before the test body, lets the client record the "started" event that comes
    // during Open.
    void SetUp() override {
        platform::SetAudioOutput(platform::AudioOutput::NullManualClock);
        platform::SelectDisplay(platform::MakeHeadlessDisplay(1280, 800));
        ASSERT_EQ(client.sink.Advise(&source), S_OK);
    }
    // Disconnects while source and client are both still alive. Frames are locals of the test
    // bodies, so they are already destroyed by now.
    void TearDown() override { client.sink.Unadvise(&source); }

    // A track of `seconds` of tone between half-second silences, titled `title`.
    std::wstring Track(double seconds, const char* title = "Night Song") {
        namespace ts = testing_support;
        // The silences add one second in total: Track(3) makes a file of 0.5 + 3 + 0.5 = 4
        // seconds.
        ts::Pcm pcm = ts::Silence(0.5);
        ts::Append(pcm, ts::Tone(seconds, 220, 0.5));
        ts::Append(pcm, ts::Silence(0.5));
        // The name is fixed, so a second call in the same test overwrites the first file.
        const auto path = dir.Path() / "my-track.ogg";
        ts::FileTags tags;
        tags.title = title;
        ts::WriteAudioFile(path, pcm, tags);
        return path.wstring();
    }
    // Opens `path` in `frame` with its events and creates its window.
    void Open(CMainFrame& frame, const std::wstring& path, const wchar_t* xml = L"") {
        // The proxy is set before the track is opened, so that "started" has somewhere to go. A
        // frame that skips this call fires no events at all.
        frame.SetProxy(&source.events);
        CComBSTR file(path.c_str());
        // The first test looks for the start of this id in the document it gets back.
        CComBSTR guid(L"{6F1F0C0E-0000-4000-8000-000000000001}");
        CComBSTR document(xml);
        frame.OpenTrack(file, guid, document);
        // A failed ASSERT in a helper leaves only the helper; the test body goes on after it.
        ASSERT_TRUE(frame.CreateFrame());
        frame.ShowWindow(SW_SHOW);
    }
    // Pumps until pane 0 shows the song (the loader's result is in).
    void AwaitLoaded(CMainFrame& frame) {
        // The limit turns a loader that never reports into a failure at the ASSERT below instead
        // of an endless loop.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // rfind with position 0 matches only at the start of the text. The prefix also appears
        // when no track could be opened, with nothing after it, so this wait serves the failing
        // cases too.
        while (frame.StatusBar().GetText(0).rfind(L"song: ", 0) != 0 && std::chrono::steady_clock::now() < until) {
            Pump();
            Sleep(1);
        }
        ASSERT_EQ(frame.StatusBar().GetText(0).rfind(L"song: ", 0), 0u);
    }
    // Searches from the newest event backwards. The pointer leads into the vector, so it may
    // dangle once another event is recorded or the list is cleared.
    const Event* Last(const wchar_t* name) const {
        for (auto it = client.events.rbegin(); it != client.events.rend(); ++it)
            if (it->name == name) return &*it;
        return nullptr;
    }

    // Members are destroyed in reverse order: the client with its sink goes before the source, and
    // the directory goes last.
    testing_support::TempDir dir;
    Source source;
    Client client;
};

std::wstring Format(const wchar_t* format, double value) {
    wchar_t text[64] = {};
    std::swprintf(text, 64, format, value);
    return text;
}

TEST_F(MainFrameTest, ATrackFillsThePanesAndItsDocumentReachesTheCallerWhenTheWindowCloses) {
    const std::wstring path = Track(3);
    CMainFrame frame;
    Open(frame, path);
    // Nothing has been pumped yet, so "started" was fired during Open itself and does not wait for
    // the loader.
    ASSERT_FALSE(client.events.empty());
    EXPECT_EQ(client.events.front().name, L"started");
    EXPECT_EQ(client.events.front().file, path);
    AwaitLoaded(frame);
    ASSERT_TRUE(frame.TrackLoaded());

    CStatusBarCtrl& bar = frame.StatusBar();
    EXPECT_EQ(bar.GetText(0), L"song: Night Song");
    // Only the prefix is checked, because a steady tone has no tempo to expect.
    EXPECT_EQ(bar.GetText(5).rfind(L"BPM: ", 0), 0u);
    EXPECT_EQ(bar.GetText(6), L"44100 Hz");
    EXPECT_EQ(bar.GetText(7), Format(L"%0.0f bit", frame.Music().GetBitsPerSample()));
    EXPECT_EQ(bar.GetText(8), L"Stereo");
    // Three seconds of tone and two half-second silences; digits after the third decimal are not
    // compared.
    EXPECT_EQ(bar.GetText(9).substr(0, 5), L"4.000");
    EXPECT_EQ(bar.GetText(10),
              Format(L"%0.3f MB", static_cast<double>(std::filesystem::file_size(path)) / 1048576.0));
    EXPECT_EQ(bar.GetTipText(1), L"Selection start");
    EXPECT_EQ(bar.GetTipText(10), L"Song size");
    EXPECT_TRUE(frame.View().HasData());

    // EndEdit's WM_CLOSE is sent: the document is out before it returns.
    frame.SendMessage(WM_CLOSE);
    const Event* finished = Last(L"finished");
    ASSERT_NE(finished, nullptr);
    EXPECT_EQ(finished->file, path);
    ASSERT_TRUE(finished->xml);
    EXPECT_NE(finished->xml->find(L"DidiResource"), std::wstring::npos);
    EXPECT_NE(finished->xml->find(L"6F1F0C0E"), std::wstring::npos);
    EXPECT_EQ(finished->error, 0);
    // After the close the frame object still exists, but it no longer has a window.
    EXPECT_EQ(frame.GetSafeHwnd(), nullptr);
}

TEST_F(MainFrameTest, AFileThatCannotBeOpenedShowsTheSkinAndFinishesWithAnErrorAndNoDocument) {
    CMainFrame frame;
    Open(frame, (dir.Path() / "missing.mp3").wstring(), L"<DidiResource/>");
    EXPECT_FALSE(frame.HasTrack());
    ASSERT_EQ(client.events.size(), 1u);
    EXPECT_EQ(client.events[0].name, L"started");
    EXPECT_FALSE(client.events[0].file);  // a null path
    // Ends on the bare "song: " that a frame without a track shows.
    AwaitLoaded(frame);

    RECT window{};
    frame.GetWindowRect(&window);
    EXPECT_EQ(window.right - window.left, 761);
    EXPECT_EQ(window.bottom - window.top, 528);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(IsWindowVisible(frame.Button(i)));
    CStatusBarCtrl& bar = frame.StatusBar();
    EXPECT_EQ(bar.GetText(0), L"song: ");
    EXPECT_EQ(bar.GetText(5), L"BPM: 0");
    EXPECT_EQ(bar.GetText(6), L"0 Hz");
    EXPECT_EQ(bar.GetText(8), L"Stereo");
    EXPECT_EQ(bar.GetText(10), L"0.000 MB");
    EXPECT_FALSE(frame.View().HasData());

    // Save hands nothing back; closing finishes with an error code and no document.
    frame.SendMessage(WM_COMMAND, ID_FILE_SAVE, 0);
    EXPECT_EQ(Last(L"saved"), nullptr);
    frame.SendMessage(WM_CLOSE);
    const Event* finished = Last(L"finished");
    ASSERT_NE(finished, nullptr);
    EXPECT_FALSE(finished->file);
    EXPECT_FALSE(finished->xml);
    // The error code lets the caller tell this from a normal close, which reports 0.
    EXPECT_EQ(finished->error, kEditNoTrack);
}

// Files the editor cannot open or does not take, and a track document it cannot read: the
// window says why, Save hands nothing back, and closing finishes with the error and no
// document, so the caller keeps the document it stored.
TEST_F(MainFrameTest, WhatCannotBeEditedIsToldAndNeverReplacesTheStoredDocument) {
    namespace ts = testing_support;
    const auto write = [&](const char* name, const std::string& bytes) {
        const auto path = dir.Path() / name;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the editor opens it.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.wstring();
    };
    std::string text;
    for (int i = 0; i < 200; ++i) text += "these are words, not music\n";
    struct Case {
        const char* what;
        // A function rather than a path, so each file is written only when its case runs.
        std::function<std::wstring()> file;
        const wchar_t* document;
        short error;
        // The start of the message expected in the view; what follows it is not compared.
        const wchar_t* told;
    };
    const Case cases[] = {
        {"missing", [&] { return (dir.Path() / "missing.mp3").wstring(); }, L"", kEditNoTrack,
         L"\"missing.mp3\" cannot be read as music."},
        {"zero bytes", [&] { return write("empty.mp3", ""); }, L"", kEditNoTrack,
         L"\"empty.mp3\" cannot be read as music."},
        {"text", [&] { return write("words.ogg", text); }, L"", kEditNoTrack, L"\"words.ogg\" cannot be read as music."},
        {"not music by its name", [&] { return write("picture.png", text); }, L"", kEditNoTrack,
         L"\"picture.png\" is not a kind of music file the editor opens."},
        {"longer than an hour",
         [&] {
             const auto path = dir.Path() / "long.ogg";
             // One minute over the limit. 8000 Hz mono keeps the amount of sample data low for
             // such a long file.
             ts::WriteAudioFile(path, ts::Silence(CMusicFile::kMaxSeconds + 60, 8000, 1));
             return path.wstring();
         },
         L"", kEditNoTrack, L"\"long.ogg\" is longer than 60 minutes, the longest music the editor opens."},
        {"damaged document", [&] { return Track(3); }, L"<DidiResource><ATTRIBUTES><ATTRIBUTE Name=\"Vers",
         kEditBadDocument, L"The track's document cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, Last could return an event of the previous case.
        client.events.clear();
        CMainFrame frame;
        Open(frame, c.file(), c.document);
        AwaitLoaded(frame);
        EXPECT_EQ(frame.View().Message().rfind(c.told, 0), 0u) << platform::WideToUtf8(frame.View().Message());
        EXPECT_FALSE(frame.View().HasData());
        frame.SendMessage(WM_COMMAND, ID_FILE_SAVE, 0);
        EXPECT_EQ(Last(L"saved"), nullptr);
        frame.SendMessage(WM_CLOSE);
        const Event* finished = Last(L"finished");
        ASSERT_NE(finished, nullptr);
        EXPECT_FALSE(finished->xml);
        EXPECT_EQ(finished->error, c.error);
    }
}

TEST_F(MainFrameTest, ClosingWhileTheLoaderRunsStopsItAndHandsNoDocumentBack) {
    // 241 seconds of audio give the loader enough work that it is unlikely to be done when the
    // close arrives.
    const std::wstring path = Track(240);
    CMainFrame frame;
    Open(frame, path, L"<DidiResource/>");
    // No message pumped yet: the loader is scanning, or its result waits in the queue.
    frame.SendMessage(WM_CLOSE);
    EXPECT_FALSE(frame.LoaderRunning());
    const Event* finished = Last(L"finished");
    ASSERT_NE(finished, nullptr);
    // The path is still reported, unlike for a file that could not be opened; only the document is
    // withheld.
    EXPECT_EQ(finished->file, path);
    EXPECT_FALSE(finished->xml);
    EXPECT_EQ(finished->error, kEditNotLoaded);
    Pump();  // nothing of the loader reaches a frame that is gone
    // Just "started" and "finished".
    EXPECT_EQ(client.events.size(), 2u);
}

TEST_F(MainFrameTest, TheCloseButtonAndExitPostTheirClose) {
    for (UINT command : {ID_CLOSE_BUTTON, ID_APP_EXIT}) {
        client.events.clear();
        CMainFrame frame;
        Open(frame, Track(1));
        AwaitLoaded(frame);
        // A button notification carries the control's handle in lParam, while a menu command has 0
        // there, so the two are sent in their own forms.
        if (command == ID_CLOSE_BUTTON)
            frame.SendMessage(WM_COMMAND, MAKEWPARAM(command, BN_CLICKED),
                              reinterpret_cast<LPARAM>(frame.Button(0).GetSafeHwnd()));
        else
            frame.SendMessage(WM_COMMAND, command, 0);
        // SendMessage has returned and the window is still there, which shows that the close was
        // only posted. The Pump below delivers it.
        EXPECT_NE(frame.GetSafeHwnd(), nullptr) << command;
        EXPECT_EQ(Last(L"finished"), nullptr) << command;
        Pump();
        EXPECT_EQ(frame.GetSafeHwnd(), nullptr) << command;
        ASSERT_NE(Last(L"finished"), nullptr) << command;
        EXPECT_EQ(Last(L"finished")->error, 0) << command;
    }
}

TEST_F(MainFrameTest, TheStatusBarToggleKeepsTheTexts) {
    CMainFrame frame;
    Open(frame, Track(1));
    AwaitLoaded(frame);
    frame.MoveWindow(RECT{0, 0, 600, 400});
    const std::wstring song = frame.StatusBar().GetText(0);
    frame.SendMessage(WM_COMMAND, ID_VIEW_STATUS_BAR, 0);
    EXPECT_FALSE(frame.StatusBar().IsWindowVisible());
    frame.SendMessage(WM_COMMAND, ID_VIEW_STATUS_BAR, 0);
    EXPECT_TRUE(frame.StatusBar().IsWindowVisible());
    EXPECT_EQ(frame.StatusBar().GetText(0), song);
    EXPECT_EQ(frame.StatusBar().GetText(6), L"44100 Hz");
    // The view keeps its place in the skin.
    RECT view{};
    frame.View().GetWindowRect(&view);
    // Converts from screen to frame coordinates. A RECT is laid out as two POINTs, hence the count
    // of 2.
    MapWindowPoints(nullptr, frame, reinterpret_cast<POINT*>(&view), 2);
    EXPECT_EQ(view.left, 16);
    EXPECT_EQ(view.top, 21);
    // In the 600 by 400 frame the margins are 16 on the left, 600 - 584 = 16 on the right, 21 at
    // the top and 400 - 363 = 37 at the bottom.
    EXPECT_EQ(view.right, 584);
    EXPECT_EQ(view.bottom, 363);
}

TEST_F(MainFrameTest, CtrlSSavesTheDocumentWithoutClosing) {
    const std::wstring path = Track(1);
    CMainFrame frame;
    Open(frame, path);
    AwaitLoaded(frame);
    ::SetFocus(frame.View().GetSafeHwnd());
    // Ctrl has to be down before S arrives and is released last, so that S is seen as a shortcut.
    // The keys take effect in Pump.
    platform::DeliverKey(WM_KEYDOWN, VK_CONTROL, 0);
    platform::DeliverKey(WM_KEYDOWN, 'S', 0);
    platform::DeliverKey(WM_KEYUP, 'S', 0);
    platform::DeliverKey(WM_KEYUP, VK_CONTROL, 0);
    Pump();
    const Event* saved = Last(L"saved");
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->file, path);
    ASSERT_TRUE(saved->xml);
    EXPECT_NE(saved->xml->find(L"DidiResource"), std::wstring::npos);
    EXPECT_NE(frame.GetSafeHwnd(), nullptr);
    // An S without Ctrl is the view's.
    const std::size_t events = client.events.size();
    platform::DeliverKey(WM_KEYDOWN, 'S', 0);
    Pump();
    EXPECT_EQ(client.events.size(), events);
}

TEST_F(MainFrameTest, ALongTitleIsCutToThePane) {
    const std::string title(400, 'x');
    CMainFrame frame;
    Open(frame, Track(1, title.c_str()));
    AwaitLoaded(frame);
    const std::wstring pane = frame.StatusBar().GetText(0);
    // The prefix takes 6 characters, which leaves room for 249 of the 400 in the title.
    EXPECT_EQ(pane.size(), 255u);
    EXPECT_EQ(pane.substr(0, 6), L"song: ");
}

// The width of `text` in the status bar's font.
int PaneTextWidth(CStatusBarCtrl& bar, const std::wstring& text) {
    HDC dc = GetDC(bar.GetSafeHwnd());
    // WM_GETFONT returns null when no font was set on the bar; the default GUI font is measured
    // instead.
    auto font = reinterpret_cast<HGDIOBJ>(bar.SendMessage(WM_GETFONT));
    HGDIOBJ old = SelectObject(dc, font != nullptr ? font : GetStockObject(DEFAULT_GUI_FONT));
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    // The old font goes back before the DC is released, so the bar's font does not stay selected
    // in it.
    SelectObject(dc, old);
    ReleaseDC(bar.GetSafeHwnd(), dc);
    return size.cx;
}

TEST_F(MainFrameTest, EveryPaneShowsItsWholeTextAtTheDefaultSize) {
    for (const std::string& title : {std::string("Night Song"), std::string(60, 'w')}) {
        SCOPED_TRACE(title);
        CMainFrame frame;
        Open(frame, Track(100, title.c_str()));
        AwaitLoaded(frame);
        CStatusBarCtrl& bar = frame.StatusBar();
        // A selection and a playback position of the track, as the view writes them.
        bar.SetText(L"123.456789", 1, 0);
        bar.SetText(L"100.987654", 2, 0);
        bar.SetText(L"77.530865", 3, 0);
        bar.SetText(L"150.250000", 4, 0);
        // Replaces what the loader wrote, since the tone gives no realistic value to measure.
        bar.SetText(L"BPM: 128", 5, 0);  // a track with a beat
        Pump();

        RECT window{};
        frame.GetWindowRect(&window);
        ASSERT_EQ(window.right - window.left, 761);
        RECT client{};
        bar.GetClientRect(&client);
        // The 60-letter title is expected to be cut, so its pane 0 is skipped; "Night Song" has 10
        // letters and is checked from pane 0.
        for (int pane = title.size() < 20 ? 0 : 1; pane < kStatusPaneCount; ++pane) {
            const std::wstring text = bar.GetText(pane);
            ASSERT_FALSE(text.empty()) << pane;
            RECT rect{};
            ASSERT_TRUE(bar.GetRect(pane, &rect));
            EXPECT_LE(rect.right, client.right) << pane;
            // The text needs its margin on both sides to be shown uncut.
            EXPECT_LE(PaneTextWidth(bar, text) + 2 * kStatusTextMargin, rect.right - rect.left)
                << pane << " " << std::string(text.begin(), text.end());
        }
        // A long title takes what the other panes leave.
        RECT first{};
        bar.GetRect(0, &first);
        EXPECT_GE(first.right - first.left, 100);
    }
}

TEST_F(MainFrameTest, AWideFrameGivesEveryPaneAtLeastItsDesignedWidth) {
    CMainFrame frame;
    Open(frame, Track(1));
    AwaitLoaded(frame);
    frame.MoveWindow(RECT{0, 0, 1000, 528});
    // These add up to 815, more than the default frame width of 761, so the check needs the 1000
    // wide frame. If kStatusPaneCount grows, the new entries are 0 and their check passes for any
    // width.
    const int designed[kStatusPaneCount] = {150, 80, 80, 80, 80, 50, 55, 40, 50, 80, 70};
    for (int pane = 0; pane < kStatusPaneCount; ++pane) {
        RECT rect{};
        ASSERT_TRUE(frame.StatusBar().GetRect(pane, &rect));
        EXPECT_GE(rect.right - rect.left, designed[pane]) << pane;
    }
}

TEST_F(MainFrameTest, TheMinimumSizeKeepsTheViewVisible) {
    CMainFrame frame;
    Open(frame, Track(1));
    // Starts at zero, so limits above the view's margins can only come from the frame's own
    // answer.
    MINMAXINFO limits{};
    frame.SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    // Strictly greater, so at least one pixel of the view remains in each direction.
    EXPECT_GT(limits.ptMinTrackSize.x, CMainFrame::kViewWidthLess);
    EXPECT_GT(limits.ptMinTrackSize.y, CMainFrame::kViewHeightLess);
}

TEST_F(MainFrameTest, AFrameWithoutEventsFiresNothing) {
    // Neither SetProxy nor OpenTrack is called. The client is still connected to the source, so an
    // empty list shows that saving and closing reached no one.
    CMainFrame frame;
    ASSERT_TRUE(frame.CreateFrame());
    AwaitLoaded(frame);
    frame.SendMessage(WM_COMMAND, ID_FILE_SAVE, 0);
    frame.SendMessage(WM_CLOSE);
    EXPECT_TRUE(client.events.empty());
}

}  // namespace
