// The music library window editing tracks through the real track editor, in real processes.
// "didieditor -RegServer" registers the editor in this test's own registry, as an install
// does. The window runs here on the headless display over the real library engine, which
// indexes a folder of music files that Debian's lame encoded and tagged; a double click on a
// row starts "didieditor -Embedding" through COM, its window opens with the track, and the
// document the editor hands back is stored in the track's record. Every wait is for a state
// (a stored document, a window, the end of a process), bounded so that a broken build fails
// instead of hanging.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "didi2mp3/razazaza/Engine.h"
#include "didi2mp3/razazaza/EngineFactory.h"
#include "didi2mp3/razazaza/MusicBrainzService.h"
#include "jovixserv/app/LibraryDlg.h"
#include "jovixserv/app/tests/DialogScript.h"
#include "jovixserv/client/ClientHost.h"
#include "jovixserv/common/DidiFolder.h"
#include "jovixserv/common/Settings.h"
#include "platform/com/Apartment.h"
#include "jovixserv/common/TracePoint.h"
#include "outside/folderindexer/FolderIndexer.h"
#include "outside/folderindexer/tests/TaggedFiles.h"
#include "platform/com/Activation.h"
#include "platform/kernel/Text.h"
#include "platform/musicbrainz/tests/FakeMusicBrainz.h"
#include "platform/user/DisplayDriver.h"
#include "platform/user/controls/ListViewDefs.h"
#include "platform/user/tests/TestWindow.h"
#include "testing/ProgramRun.h"
#include "testing/Tool.h"

using namespace app_testing;
using testing_support::PumpUntil;
namespace fs = std::filesystem;

namespace {

constexpr DWORD kPatienceMs = 60000;        // bound of every wait for a state
constexpr UINT kEditorSaveCommand = 57603;  // the editor window's Save command
constexpr char kOneId[] = "11111111-1111-4111-8111-111111111111";
constexpr char kTwoId[] = "22222222-2222-4222-8222-222222222222";
constexpr char kTrackPrefix[] = "http://musicbrainz.org/track/";

std::wstring W(const std::string& text) { return platform::Utf8ToWide(text); }
std::string U(const std::wstring& text) { return platform::WideToUtf8(text); }

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::wstring DidiOf(IRecord* record) {
    CComBSTR didi;
    if (FAILED(record->get_Didi(&didi)) || !didi) return {};
    return std::wstring(didi.m_str, didi.Length());
}

std::wstring WindowText(HWND window) {
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return text;
}

// The track editor's windows (those of other processes titled "DidiEditor").
std::vector<HWND> EditorWindows() {
    struct Search {
        DWORD self;
        std::vector<HWND> found;
    } search{static_cast<DWORD>(getpid()), {}};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner != s->self && WindowText(window) == L"DidiEditor") s->found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A process of the editor, watched through a pidfd until it ends.
class EditorProcess {
public:
    explicit EditorProcess(HWND window) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        m_pid = static_cast<pid_t>(pid);
        if (m_pid > 0) m_fd = static_cast<int>(syscall(SYS_pidfd_open, m_pid, 0));
    }
    ~EditorProcess() {
        if (m_fd >= 0) close(m_fd);
    }
    EditorProcess(const EditorProcess&) = delete;
    EditorProcess& operator=(const EditorProcess&) = delete;

    bool Valid() const { return m_fd >= 0; }
    pid_t Pid() const { return m_pid; }
    // Whether it has ended, serving this thread's messages while it runs.
    bool Ended(DWORD patienceMs = kPatienceMs) const {
        return PumpUntil(
            [&] {
                pollfd ready{m_fd, POLLIN, 0};
                return poll(&ready, 1, 0) == 1;
            },
            patienceMs);
    }

private:
    pid_t m_pid = 0;
    int m_fd = -1;
};

// The window, counting the editor's results that reached it.
class TestLibraryDlg : public CLibraryDlg {
public:
    using CLibraryDlg::CLibraryDlg;
    HRESULT OnEditFinished(BSTR musicFile, BSTR didi, short errorCode) override {
        // A save is handled as a finish without an error: that call is the save's. (The
        // editor's finish may arrive within the save's handling, while it waits for the
        // web service.)
        if (m_saveEntering)
            m_saveEntering = false;
        else
            finished.push_back(errorCode);
        return CLibraryDlg::OnEditFinished(musicFile, didi, errorCode);
    }
    HRESULT OnEditSaved(BSTR musicFile, BSTR didi) override {
        m_saveEntering = true;
        return CLibraryDlg::OnEditSaved(musicFile, didi);
    }
    std::vector<short> finished;  // the error codes of the finished edits, in order

private:
    bool m_saveEntering = false;
};

class LibraryEditorTest : public AppFixture {
protected:

    void SetUp() override {
        // The case's own data folder (the test entry point gives it one), also when the cases
        // run in one process: the program keeps the Didi folder it found first.
        ForgetDidiFolder();
        // The window's thread is a single-threaded apartment, as the program's is: the
        // editor's events reach the window on this thread, while it waits or pumps, and
        // never beside what the test does with the records.
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        m_comInitialized = true;
        AppFixture::SetUp();
        // The editor plays into the null output (it inherits this process's environment).
        setenv("DEZODU_AUDIO_OUTPUT", "null", 1);
        const auto registration = testing_support::ProgramRun::Of(DIDIEDITOR_PATH, {"-RegServer"});
        ASSERT_EQ(registration.status, 0) << registration.err;

        app->m_credentials = LoginCredentials{"tester", "pw123"};
        ASSERT_EQ(app->ClientHost()->Login(app->m_credentials), S_OK);
        CComPtr<IClassFactory> engines;
        engines = MakeComObject<CEngineFactory>();
        ASSERT_EQ(CoRegisterClassObject(CLSID_Engine, engines, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_engineClass),
                  S_OK);
        CEngine::SetFolderIndexerFactory(&CFolderIndexer::Create);
        CEngine::SetLookupPolicy({std::chrono::milliseconds(1), 3});
        RegSetString(CMusicBrainzService::kServerSetting, musicBrainz.Address().c_str());

        // The music folder: two tagged tracks, known to MusicBrainz.
        music = m_dir.Path() / "music";
        fs::create_directories(music);
        one = Encode("one", "Song One", kOneId);
        two = Encode("two", "Song Two", kTwoId);
        RegSetString(CLibraryDlg::kLibraryPathValue, music.string().c_str());
        char didiFolder[MAX_PATH] = {};
        ASSERT_EQ(GetDidiFolder(didiFolder), S_OK);
        didiData = didiFolder;

        CLibraryDlg::Services services;
        services.client = app->ClientHost();
        services.userName = [] { return std::wstring(L"tester"); };
        dlg = std::make_unique<TestLibraryDlg>(nullptr, services);
        ASSERT_TRUE(dlg->Create(nullptr));
        ::SetWindowPos(dlg->m_hWnd, HWND_TOP, 100, 100, 500, 400, SWP_SHOWWINDOW);
        ASSERT_TRUE(PumpUntil([&] { return RowOf(L"Song One") >= 0 && RowOf(L"Song Two") >= 0; }, kPatienceMs))
            << dlg->List().GetItemCount();
    }
    void TearDown() override {
        dlg.reset();
        // Any editor still open goes with the test.
        for (HWND window : EditorWindows()) {
            EditorProcess editor(window);
            if (editor.Valid()) kill(editor.Pid(), SIGKILL);
        }
        CoRevokeClassObject(m_engineClass);
        CEngine::SetFolderIndexerFactory(nullptr);
        AppFixture::TearDown();
        if (m_comInitialized) CoUninitialize();
    }

    // A track of the music folder (two seconds of tagged MPEG audio), known to MusicBrainz.
    fs::path Encode(const std::string& name, const std::string& title, const std::string& id) {
        const fs::path mp3 = music / (name + ".mp3");
        testing_support::WriteTaggedMp3(mp3, 2, title, "Album", "Band");
        musicBrainz.Set("artist:\"Band\" AND recording:\"" + title + "\" AND release:\"Album\"",
                        {200, testing_support::FakeMusicBrainz::Recordings({{id, 100}}), {}, false, 0});
        return mp3;
    }

    int RowOf(const std::wstring& title) {
        for (int row = 0; row < dlg->List().GetItemCount(); ++row)
            if (dlg->List().GetItemText(row, 0) == title) return row;
        return -1;
    }
    CComPtr<IRecord> RecordOf(const std::wstring& title) {
        const int row = RowOf(title);
        return CComPtr<IRecord>(row >= 0 ? dlg->RowRecord(row) : nullptr);
    }

    // The user double-clicks the row of `title`; the editor's window that opens for it.
    HWND DoubleClick(const std::wstring& title) {
        const int row = RowOf(title);
        RECT item{};
        if (row < 0 || !dlg->List().GetItemRect(row, &item, LVIR_LABEL)) return nullptr;
        POINT point{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
        ::ClientToScreen(dlg->List().GetSafeHwnd(), &point);
        const std::vector<HWND> before = EditorWindows();
        platform::DeliverMouse(point, WM_LBUTTONDOWN, MK_LBUTTON);
        platform::DeliverMouse(point, WM_LBUTTONUP, 0);
        platform::DeliverMouse(point, WM_LBUTTONDBLCLK, MK_LBUTTON);
        platform::DeliverMouse(point, WM_LBUTTONUP, 0);
        HWND opened = nullptr;
        PumpUntil(
            [&] {
                for (HWND window : EditorWindows())
                    if (std::find(before.begin(), before.end(), window) == before.end() && IsWindowVisible(window))
                        opened = window;
                return opened != nullptr || !boxes.empty();  // a failure is told at once
            },
            kPatienceMs);
        return opened;
    }

    // Clicks the editor's Save (as often as it takes for the track to load) until the window
    // has stored a document of the editor's in `record`: one with the title of the track's tag.
    bool AwaitSaved(HWND editor, IRecord* record, const std::wstring& title) {
        ULONGLONG lastClick = 0;
        const std::wstring written = L"\"Title\">" + title + L"<";
        return PumpUntil(
            [&] {
                if (DidiOf(record).find(written) != std::wstring::npos) return true;
                if (GetTickCount64() - lastClick >= 100) {
                    ::PostMessageW(editor, WM_COMMAND, kEditorSaveCommand, 0);
                    lastClick = GetTickCount64();
                }
                return false;
            },
            kPatienceMs);
    }

    // The document stored for the track `id` in the Didi folder (the file is UTF-16).
    std::wstring StoredFile(const std::string& id) {
        const std::string data = ReadFile(didiData / "_User_Didi3" / id / "didi.xml");
        std::wstring text;
        for (size_t i = 0; i + 1 < data.size(); i += 2)
            text += static_cast<wchar_t>(static_cast<unsigned char>(data[i]) |
                                         (static_cast<unsigned char>(data[i + 1]) << 8));
        return text;
    }

    // What the window told the user, with the program's log, for a failure's message.
    std::string Complaint() {
        std::string text;
        for (const Box& box : boxes) text += box.text + "\n";
        return text + ReadFile(TraceLogPath());
    }

    testing_support::FakeMusicBrainz musicBrainz;
    std::unique_ptr<TestLibraryDlg> dlg;
    fs::path music, one, two, didiData;
    DWORD m_engineClass = 0;
    bool m_comInitialized = false;
};

// A document of the track's own that the editor reads: its author stays through the edit.
std::wstring StoredDocument(const std::string& id) {
    const auto attribute = [](const wchar_t* name, const std::wstring& value) {
        return L"<ATTRIBUTE Name=\"" + std::wstring(name) + L"\">" + value + L"</ATTRIBUTE>";
    };
    return L"<DidiResource><FILES/><ATTRIBUTES>" + attribute(L"Version", L"1.1") +
           attribute(L"JovType", L"Dexodance3") + attribute(L"SongID", W(kTrackPrefix + id)) +
           attribute(L"Author Name", L"Ann Author") + attribute(L"Part Count", L"0") + L"</ATTRIBUTES></DidiResource>";
}

}  // namespace

TEST_F(LibraryEditorTest, ADoubleClickEditsTheTrackInTheEditorAndEndingTheEditStoresItsDocument) {
    CComPtr<IRecord> record = RecordOf(L"Song One");
    ASSERT_TRUE(record);
    ASSERT_EQ(record->put_Didi(CComBSTR(StoredDocument(kOneId).c_str())), S_OK);

    HWND editor = DoubleClick(L"Song One");
    ASSERT_NE(editor, nullptr) << Complaint();
    EditorProcess process(editor);
    ASSERT_TRUE(process.Valid());
    ASSERT_NE(dlg->Editor(), nullptr);

    // The editor opened the track with the stored document: what it saves names the track
    // (its id and its tag's title) and keeps the document's author.
    ASSERT_TRUE(AwaitSaved(editor, record, L"Song One"));
    const std::wstring saved = DidiOf(record);
    EXPECT_NE(saved.find(L"\"SongID\">" + W(kTrackPrefix + std::string(kOneId)) + L"<"), std::wstring::npos)
        << U(saved);
    EXPECT_NE(saved.find(L"\"Author Name\">Ann Author<"), std::wstring::npos) << U(saved);

    // Ending the edit (as the program does when it closes) hands the document back before
    // EndEdit returns; the record stores it at once, and the editor ends with its window.
    ASSERT_EQ(record->put_Didi(CComBSTR(StoredDocument(kOneId).c_str())), S_OK);
    ASSERT_EQ(dlg->StopEditing(), S_OK);
    EXPECT_EQ(dlg->finished, std::vector<short>{kEditOk});
    EXPECT_EQ(dlg->Editor(), nullptr);
    EXPECT_EQ(DidiOf(record), saved);
    EXPECT_NE(StoredFile(kOneId).find(L"Song One"), std::wstring::npos);
    EXPECT_TRUE(process.Ended());
    EXPECT_TRUE(boxes.empty()) << Complaint();
}

TEST_F(LibraryEditorTest, ASecondDoubleClickEndsTheFirstEditStoresItAndOpensTheOtherTrack) {
    CComPtr<IRecord> first = RecordOf(L"Song One");
    CComPtr<IRecord> second = RecordOf(L"Song Two");
    ASSERT_TRUE(first && second);
    HWND editor = DoubleClick(L"Song One");
    ASSERT_NE(editor, nullptr) << Complaint();
    EditorProcess process(editor);
    ASSERT_TRUE(AwaitSaved(editor, first, L"Song One"));
    const std::wstring saved = DidiOf(first);
    ASSERT_EQ(first->put_Didi(CComBSTR(L"")), S_OK);

    // The first window closes as the other track's opens, and its document reaches the
    // first record; the other track opens in an editor that works (a new process when the
    // first one ended with its last window).
    HWND next = DoubleClick(L"Song Two");
    ASSERT_NE(next, nullptr) << Complaint();
    EXPECT_EQ(dlg->finished, std::vector<short>{kEditOk});
    EXPECT_EQ(DidiOf(first), saved);
    EXPECT_EQ(EditorWindows().size(), 1u);
    ASSERT_TRUE(AwaitSaved(next, second, L"Song Two"));
    EXPECT_NE(DidiOf(second).find(L"Song Two"), std::wstring::npos);
    ASSERT_EQ(dlg->StopEditing(), S_OK);
    EXPECT_EQ(dlg->finished, (std::vector<short>{kEditOk, kEditOk}));
    EXPECT_TRUE(process.Ended());
    EXPECT_TRUE(boxes.empty()) << Complaint();
}

TEST_F(LibraryEditorTest, ClosingTheEditorWindowStoresItsDocumentAndTheNextDoubleClickStartsAnEditorAgain) {
    CComPtr<IRecord> record = RecordOf(L"Song One");
    ASSERT_TRUE(record);
    HWND editor = DoubleClick(L"Song One");
    ASSERT_NE(editor, nullptr) << Complaint();
    EditorProcess process(editor);
    ASSERT_TRUE(AwaitSaved(editor, record, L"Song One"));
    const std::wstring saved = DidiOf(record);
    ASSERT_EQ(record->put_Didi(CComBSTR(L"")), S_OK);

    // The user closes the editor: its document arrives by itself, and the editor ends.
    ::PostMessageW(editor, WM_CLOSE, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return !dlg->finished.empty(); }, kPatienceMs));
    EXPECT_EQ(dlg->finished, std::vector<short>{kEditOk});
    EXPECT_EQ(DidiOf(record), saved);
    ASSERT_TRUE(process.Ended());

    // The window still holds the ended session; the next double click lets it go and
    // starts the editor anew, without a complaint.
    HWND again = DoubleClick(L"Song One");
    ASSERT_NE(again, nullptr) << Complaint();
    EditorProcess second(again);
    EXPECT_NE(second.Pid(), process.Pid());
    ASSERT_EQ(dlg->StopEditing(), S_OK);
    EXPECT_EQ(dlg->finished.size(), 2u);
    EXPECT_TRUE(second.Ended());
    EXPECT_TRUE(boxes.empty()) << Complaint();
}

TEST_F(LibraryEditorTest, AnEditOfATrackWhoseFileIsGoneLeavesTheStoredDocumentAlone) {
    CComPtr<IRecord> record = RecordOf(L"Song One");
    ASSERT_TRUE(record);
    const std::wstring stored = StoredDocument(kOneId);
    ASSERT_EQ(record->put_Didi(CComBSTR(stored.c_str())), S_OK);
    fs::remove(one);

    // The editor opens without a track, and ending it reports a failure with no document.
    HWND editor = DoubleClick(L"Song One");
    ASSERT_NE(editor, nullptr) << Complaint();
    EditorProcess process(editor);
    ASSERT_EQ(dlg->StopEditing(), S_OK);
    EXPECT_EQ(dlg->finished, std::vector<short>{kEditNoTrack});
    EXPECT_EQ(DidiOf(record), stored);
    EXPECT_NE(StoredFile(kOneId).find(L"Ann Author"), std::wstring::npos);
    EXPECT_TRUE(process.Ended());
    EXPECT_TRUE(boxes.empty()) << Complaint();
}
