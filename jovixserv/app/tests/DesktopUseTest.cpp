// The real program on a desktop of its own (Xvfb, openbox, trayer), started as scripts/run
// starts it and driven only through the X server: real pointer clicks and keys go wherever
// the server sends them, and what the test checks is what the server shows.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "didi2mp3/razazaza/MusicBrainzService.h"
#include "jovixserv/app/AppSettings.h"
#include "jovixserv/app/LibraryDlg.h"
#include "jovixserv/client/ClientSettings.h"
#include "jovixserv/common/Settings.h"
#include "outside/folderindexer/tests/TaggedFiles.h"
#include "platform/audio/tests/AudioFixture.h"
#include "platform/musicbrainz/tests/FakeMusicBrainz.h"
#include "testing/Desktop.h"
#include "testing/DezoduSystem.h"
#include "testing/LoopbackPort.h"
#include "testing/PipeWireDaemon.h"
#include "testing/ProgramRun.h"
#include "testing/TempDir.h"
#include "testing/Tool.h"
#include "testing/TrayMenu.h"

using testing_support::Desktop;
using testing_support::DezoduSystem;
using testing_support::PipeWireDaemon;
using testing_support::ScreenBox;
using testing_support::TrayMenu;
namespace fs = std::filesystem;

namespace {

TEST(DesktopUse, QuitInTheTrayMenuEndsTheProgram) {
    Desktop desktop;
    ASSERT_TRUE(desktop.Ready()) << "Xvfb, openbox and trayer are needed (scripts/setup installs them)";
    DezoduSystem system(desktop);
    ASSERT_TRUE(system.Start()) << system.Report();
    TrayMenu menu(desktop, system);
    ASSERT_TRUE(menu.Open()) << system.Report();
    ASSERT_TRUE(menu.Choose("Quit"));
    EXPECT_TRUE(Desktop::WaitFor([&] { return !system.DezoduRunning(); }, 60000)) << system.Report();
    EXPECT_EQ(system.Quit(), 0) << system.Report();
}

// The processes of the PipeWire bridge (dovivcam-pipewire) that `parent` started.
std::vector<pid_t> BridgesOf(pid_t parent) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code error;
        if (fs::read_symlink(entry.path() / "exe", error).filename() != "dovivcam-pipewire") continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        const auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(text.substr(close + 2));
        std::string state;
        pid_t ppid = 0;
        fields >> state >> ppid;
        if (ppid == parent) found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return found;
}

// Whether the process `pid` is still the bridge (a process that has ended, or whose number a
// new process took, is not).
bool IsBridge(pid_t pid) {
    std::error_code error;
    return fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe", error).filename() == "dovivcam-pipewire";
}

// The program offers the virtual camera to PipeWire itself: the node "Dezodu" appears while it
// runs, from the one bridge it started, and neither the bridge nor the node outlives its Quit.
TEST(DesktopUse, TheProgramOffersTheCameraToPipeWireUntilItQuits) {
    testing_support::TempDir dir;
    PipeWireDaemon daemon(dir.Path() / "pipewire.log");
    ASSERT_TRUE(daemon.Ready()) << "pipewire cannot be started (Debian pipewire, see scripts/setup)";
    Desktop desktop;
    ASSERT_TRUE(desktop.Ready()) << "Xvfb, openbox and trayer are needed (scripts/setup installs them)";
    DezoduSystem system(desktop);
    ASSERT_TRUE(system.Start()) << system.Report();
    ASSERT_TRUE(Desktop::WaitFor(
        [&] { return PipeWireDaemon::Nodes().find("node.description = \"Dezodu\"") != std::string::npos; }, 60000))
        << PipeWireDaemon::Nodes() << system.Report();
    const std::vector<pid_t> bridges = BridgesOf(system.DezoduPid());
    ASSERT_EQ(bridges.size(), 1u) << system.Report();
    EXPECT_NE(system.DezoduLog().find("The camera is offered to PipeWire by"), std::string::npos) << system.Report();

    TrayMenu menu(desktop, system);
    ASSERT_TRUE(menu.Open()) << system.Report();
    ASSERT_TRUE(menu.Choose("Quit"));
    EXPECT_TRUE(Desktop::WaitFor([&] { return !system.DezoduRunning(); }, 60000)) << system.Report();
    EXPECT_EQ(system.Quit(), 0) << system.Report();
    EXPECT_FALSE(IsBridge(bridges.front())) << "the bridge outlived the program";
    EXPECT_TRUE(Desktop::WaitFor(
        [&] { return PipeWireDaemon::Nodes().find("\"Dezodu\"") == std::string::npos; }, 30000))
        << PipeWireDaemon::Nodes();
}

// A track of the music folder made of `sound`, which Debian's lame encodes with its tags,
// known to the MusicBrainz stand-in by its tags.
fs::path EncodeSound(const fs::path& folder, const fs::path& music, testing_support::FakeMusicBrainz& musicBrainz,
                     const std::string& name, const std::string& title, const std::string& id,
                     const testing_support::Pcm& sound) {
    namespace ts = testing_support;
    const fs::path wav = folder / (name + ".wav");
    const fs::path mp3 = music / (name + ".mp3");
    ts::WriteWavFile(wav, sound);
    const auto run = ts::RunTool({"lame", "--quiet", "-b", "128", "--tt", title, "--ta", "Band", "--tl", "Album",
                                  wav.string(), mp3.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    musicBrainz.Set("artist:\"Band\" AND recording:\"" + title + "\" AND release:\"Album\"",
                    {200, ts::FakeMusicBrainz::Recordings({{id, 100}}), {}, false, 0});
    return mp3;
}

// A track of the music folder (two seconds of tagged MPEG audio), known to the MusicBrainz
// stand-in by its tags.
fs::path EncodeTrack(const fs::path& music, testing_support::FakeMusicBrainz& musicBrainz,
                     const std::string& name, const std::string& title, const std::string& id) {
    const fs::path mp3 = music / (name + ".mp3");
    testing_support::WriteTaggedMp3(mp3, 2, title, "Album", "Band");
    musicBrainz.Set("artist:\"Band\" AND recording:\"" + title + "\" AND release:\"Album\"",
                    {200, testing_support::FakeMusicBrainz::Recordings({{id, 100}}), {}, false, 0});
    return mp3;
}

// The document stored for the track `id` in the Didi folder (the file is UTF-16).
std::string StoredDocument(const std::string& id) {
    const char* data = std::getenv("XDG_DATA_HOME");
    const std::string bytes =
        testing_support::ReadFile(fs::path(data) / "dezodu" / "Didi" / "_User_Didi3" / id / "didi.xml");
    std::string text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        if (bytes[i + 1] == 0) text += bytes[i];
    return text;
}

// Pixels in the box that differ from its top-left one: what is drawn on a plain ground.
int Drawn(const testing_support::ScreenPicture& picture) {
    int count = 0;
    for (const std::uint32_t pixel : picture.pixels) count += pixel != picture.pixels.front() ? 1 : 0;
    return count;
}

// The user's music for the library: a music folder of the test's own, its tracks known to the
// MusicBrainz stand-in.
struct Music {
    testing_support::TempDir temp;
    testing_support::FakeMusicBrainz musicBrainz;
    fs::path folder = temp.Path() / "music";

    // Makes the folder the user's library folder, with the library window shown at start and
    // the tracks looked up at the stand-in; the editor plays into the null output.
    void Use() const {
        fs::create_directories(folder);
        ASSERT_TRUE(RegSetString(CMusicBrainzService::kServerSetting, musicBrainz.Address().c_str()));
        ASSERT_TRUE(RegSetString(CLibraryDlg::kLibraryPathValue, folder.string().c_str()));
        ASSERT_TRUE(RegSetFlag(kShowLibraryValue, true));
        setenv("DEZODU_AUDIO_OUTPUT", "null", 1);
    }
};

// Where the library window lists its tracks: the first row's text, a row's height.
constexpr int kListLeft = 30, kFirstRow = 45, kRowHeight = 17;
// The editor's waveform: its time ruler starts this far in from the frame's left edge, and
// this far down is the middle of the sound.
constexpr int kWaveformLeft = 17, kWaveformMiddle = 200;

// Closes the track editor the way a user does, with openbox's Alt+F4, and says whether it
// went. The keys go to the active window, so the editor is made active first (a click on its
// title bar), and both are tried again should openbox not have caught up under load.
bool CloseTheEditorByTheWindowManager(Desktop& desktop, const ScreenBox& editor) {
    return Desktop::WaitFor([&] {
        if (!desktop.Where(editor.window)) return true;
        if (desktop.ActiveWindow() != editor.window) {
            desktop.Click(editor.x + editor.width / 2, editor.y + 8);
            if (!Desktop::WaitFor([&] { return desktop.ActiveWindow() == editor.window; }, 5000)) return false;
        }
        desktop.Key("alt+F4");
        return Desktop::WaitFor([&] { return !desktop.Where(editor.window); }, 15000);
    });
}

TEST(DesktopUse, TheLibraryListsTheMusicFolderAndADoubleClickEditsATrackInTheEditor) {
    constexpr char kOneId[] = "11111111-1111-4111-8111-111111111111";
    constexpr char kTwoId[] = "22222222-2222-4222-8222-222222222222";
    Desktop desktop;
    ASSERT_TRUE(desktop.Ready()) << "Xvfb, openbox and trayer are needed (scripts/setup installs them)";
    Music music;
    ASSERT_NO_FATAL_FAILURE(music.Use());
    EncodeTrack(music.folder, music.musicBrainz, "one", "Song One", kOneId);
    EncodeTrack(music.folder, music.musicBrainz, "two", "Song Two", kTwoId);

    DezoduSystem system(desktop);
    ASSERT_TRUE(system.Start()) << system.Report();
    const auto library = desktop.ManagedWindow(system.DezoduPid(), "Dezodu library");
    ASSERT_TRUE(library) << system.Report();
    // The list shows both tracks: two rows of text under the header.
    ASSERT_TRUE(Desktop::WaitFor([&] {
        return Drawn(desktop.Grab(library->x + kListLeft, library->y + kFirstRow, 120, kRowHeight)) > 20 &&
               Drawn(desktop.Grab(library->x + kListLeft, library->y + kFirstRow + kRowHeight, 120, kRowHeight)) > 20;
    })) << "the library never listed the music folder's tracks\n" << system.Report();

    // A double click on the first row edits it in the track editor, a process of its own.
    desktop.DoubleClick(library->x + kListLeft + 30, library->y + kFirstRow + kRowHeight / 2);
    const auto editor = desktop.ManagedWindow(0, "DidiEditor");
    ASSERT_TRUE(editor) << "the track editor never showed\n" << system.Report();
    EXPECT_TRUE(desktop.FindManagedWindow(system.DezoduPid(), "DidiEditor") == std::nullopt)
        << "the editor runs inside dezodu";

    // Ctrl+S in the editor (as often as it takes for the track to load) hands its document to
    // the library, which stores it with the track.
    const auto saved = [&] {
        return StoredDocument(kOneId).find("Song One") != std::string::npos ||
               StoredDocument(kTwoId).find("Song Two") != std::string::npos;
    };
    desktop.Click(editor->x + editor->width / 2, editor->y + 8);  // its title bar: it is the active window
    ASSERT_TRUE(Desktop::WaitFor([&] {
        if (saved()) return true;
        desktop.Key("ctrl+s");
        return Desktop::WaitFor(saved, 500);
    })) << "the editor's document was never stored\n" << system.Report();
    const std::string one = StoredDocument(kOneId), two = StoredDocument(kTwoId);

    // The user closes the editor through the window manager (openbox's Alt+F4): it ends, and
    // the stored document stays.
    EXPECT_TRUE(CloseTheEditorByTheWindowManager(desktop, *editor)) << "the editor did not close";
    EXPECT_TRUE(saved());
    EXPECT_TRUE(system.DezoduRunning()) << system.Report();
    EXPECT_EQ(system.DezoduLog().find("LibraryDlg"), std::string::npos) << system.Report();
}

// Waits for the library window to list its first track and edits it with a double click,
// made again when no editor came (a double click is two presses close in time, which a loaded
// machine may pull apart). `editor` is the editor's window once the first `waveWidth` pixels
// of its waveform show the track.
void EditTheFirstTrack(Desktop& desktop, DezoduSystem& system, const ScreenBox& library, int waveWidth,
                       ScreenBox& editor) {
    ASSERT_TRUE(Desktop::WaitFor([&] {
        return Drawn(desktop.Grab(library.x + kListLeft, library.y + kFirstRow, 120, kRowHeight)) > 20;
    })) << "the library never listed the track\n" << system.Report();
    std::optional<ScreenBox> shown;
    ASSERT_TRUE(Desktop::WaitFor([&] {
        desktop.DoubleClick(library.x + kListLeft + 30, library.y + kFirstRow + kRowHeight / 2);
        return (shown = desktop.ManagedWindow(0, "DidiEditor", 10000)).has_value();
    })) << "the track editor never showed\n" << system.Report();
    editor = *shown;
    ASSERT_TRUE(Desktop::WaitFor([&] {
        return Drawn(desktop.Grab(editor.x + kWaveformLeft, editor.y + kWaveformMiddle + 100, waveWidth, 60)) > 100;
    })) << "the editor never showed the track's waveform\n" << system.Report();
}

// A captioned dialog of a program as a user meets it: the editor's lyric dialog (Insert over
// the waveform) gets openbox's title bar with the window's text and moves by it with the real
// pointer; Escape closes it.
TEST(DesktopUse, TheEditorsLyricDialogHasTheWindowManagersTitleBarAndMovesByIt) {
    constexpr char kId[] = "44444444-4444-4444-8444-444444444444";
    Desktop desktop;
    ASSERT_TRUE(desktop.Ready()) << "Xvfb, openbox and trayer are needed (scripts/setup installs them)";
    Music music;
    ASSERT_NO_FATAL_FAILURE(music.Use());
    EncodeSound(music.temp.Path(), music.folder, music.musicBrainz, "beat", "Song Beat", kId,
                testing_support::ClickTrack(120, 8));

    DezoduSystem system(desktop);
    ASSERT_TRUE(system.Start()) << system.Report();
    const auto library = desktop.ManagedWindow(system.DezoduPid(), "Dezodu library");
    ASSERT_TRUE(library) << system.Report();
    ScreenBox editor;
    ASSERT_NO_FATAL_FAILURE(EditTheFirstTrack(desktop, system, *library, 300, editor));
    const int origin = editor.x + kWaveformLeft;
    const int middle = editor.y + kWaveformMiddle;

    // A click on the waveform gives it the keys; Insert opens the dialog (again, should the
    // key have come before the click took effect).
    std::optional<ScreenBox> dialog;
    ASSERT_TRUE(Desktop::WaitFor([&] {
        desktop.Click(origin + 400, middle);
        desktop.Key("Insert");
        return (dialog = desktop.ManagedWindow(0, "Lyric Dialog", 3000)).has_value();
    })) << "Insert never opened the lyric dialog\n" << system.Report();

    std::vector<std::uint32_t> extents;
    ASSERT_TRUE(Desktop::WaitFor([&] {
        extents = desktop.Cardinals(dialog->window, "_NET_FRAME_EXTENTS");
        return extents.size() == 4 && extents[2] > 0;
    })) << "openbox gave the dialog no title bar";
    const int titleHeight = static_cast<int>(extents[2]);
    ASSERT_TRUE(Desktop::WaitFor([&] {
        const auto at = desktop.Where(dialog->window);
        return at && (dialog = at) && Drawn(desktop.Grab(*dialog)) > 100;
    })) << "the dialog never showed";

    // Dragged by its title bar, left of openbox's buttons.
    const int grabX = dialog->x + 40, grabY = dialog->y - titleHeight / 2;
    desktop.Drag(grabX, grabY, grabX + 60, grabY + 40);
    std::optional<ScreenBox> moved;
    EXPECT_TRUE(Desktop::WaitFor([&] {
        moved = desktop.Where(dialog->window);
        return moved && moved->x == dialog->x + 60 && moved->y == dialog->y + 40;
    })) << "the dialog at " << (moved ? moved->x : -1) << "," << (moved ? moved->y : -1) << ", was at "
        << dialog->x << "," << dialog->y;

    // Escape closes it. The keys go to the active window: the dialog is made active first (a
    // click on its title bar), and both are tried again should openbox not have caught up.
    EXPECT_TRUE(Desktop::WaitFor([&] {
        if (!desktop.Where(dialog->window)) return true;
        if (desktop.ActiveWindow() != dialog->window) {
            desktop.Click(grabX + 60, grabY + 40);
            if (!Desktop::WaitFor([&] { return desktop.ActiveWindow() == dialog->window; }, 5000)) return false;
        }
        desktop.Key("Escape");
        return Desktop::WaitFor([&] { return !desktop.Where(dialog->window); }, 3000);
    })) << "Escape left the dialog open";
    EXPECT_TRUE(CloseTheEditorByTheWindowManager(desktop, editor)) << "the editor did not close";
}

// Rows of `query` on the SQLite database `file` (read only), each row's columns joined by '|'.
std::vector<std::string> Rows(const fs::path& file, const char* query) {
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, query, -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                std::string row;
                for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                    const auto* text = sqlite3_column_text(statement, column);
                    row += (column > 0 ? "|" : "") + std::string(text != nullptr ? reinterpret_cast<const char*>(text) : "");
                }
                rows.push_back(row);
            }
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

// How many parts of the Didi document `text` are loops.
int Loops(const std::string& text) {
    const std::regex loop(R"re(Name="LOOP PART \d+"\s*>\s*YES\s*<)re");
    return static_cast<int>(std::distance(std::sregex_iterator(text.begin(), text.end(), loop), std::sregex_iterator()));
}

// A track of the library is edited in the track editor: four loop regions drawn on its
// waveform with the pointer, saved with Ctrl+S; then published from the library window
// (its publish button, "YES" in the agreement). The service stores the document with the
// four loops for the track, says so about five seconds later, and the row shows the user as
// its author.
TEST(DesktopUse, FourRegionsDrawnInTheEditorArePublishedToTheService) {
    constexpr char kId[] = "33333333-3333-4333-8333-333333333333";
    Desktop desktop;
    ASSERT_TRUE(desktop.Ready()) << "Xvfb, openbox and trayer are needed (scripts/setup installs them)";
    Music music;
    ASSERT_NO_FATAL_FAILURE(music.Use());
    // 24 seconds of clicks at 120 beats a minute: the editor finds the tempo, a bar is 2 s.
    EncodeSound(music.temp.Path(), music.folder, music.musicBrainz, "beat", "Song Beat", kId,
                testing_support::ClickTrack(120, 24));

    DezoduSystem system(desktop);
    ASSERT_TRUE(system.Start()) << system.Report();
    const pid_t pid = system.DezoduPid();
    const auto main = desktop.ManagedWindow(pid, "Dezodu");
    ASSERT_TRUE(main) << system.Report();
    const auto library = desktop.ManagedWindow(pid, "Dezodu library");
    ASSERT_TRUE(library) << system.Report();
    ScreenBox editor;
    ASSERT_NO_FATAL_FAILURE(EditTheFirstTrack(desktop, system, *library, 700, editor));
    // At the editor's first zoom a second is 50 pixels of the waveform.
    const int origin = editor.x + kWaveformLeft;
    const int middle = editor.y + kWaveformMiddle;

    // Four regions of 2.6 s with 0.8 s between them, each drawn over empty waveform.
    for (int region = 0; region < 4; ++region) {
        const int start = origin + 30 + region * 170;
        desktop.Drag(start, middle, start + 130, middle);
    }
    const auto loops = [&] { return Loops(StoredDocument(kId)); };
    desktop.Click(editor.x + editor.width / 2, editor.y + 8);  // its title bar: it is the active window
    ASSERT_TRUE(Desktop::WaitFor([&] {
        if (loops() >= 4) return true;
        desktop.Key("ctrl+s");
        return Desktop::WaitFor([&] { return loops() >= 4; }, 1000);
    })) << "the document stored for the track has " << loops() << " loops:\n" << StoredDocument(kId) << "\n"
        << system.Report();
    EXPECT_EQ(loops(), 4) << StoredDocument(kId);
    ASSERT_TRUE(CloseTheEditorByTheWindowManager(desktop, editor)) << "the editor did not close";

    // The publish button (bottom left of the library window) is enabled once the row knows
    // its document; the agreement comes, "YES" (its default button) publishes.
    const int publishX = library->x + 51, publishY = library->y + library->height - 19;
    desktop.Click(library->x + kListLeft + 30, library->y + kFirstRow + kRowHeight / 2);  // the row, selected
    std::optional<ScreenBox> agreement;
    ASSERT_TRUE(Desktop::WaitFor([&] {
        desktop.Click(publishX, publishY);
        return (agreement = desktop.ManagedWindow(pid, "Dezodu publish copyrights agreement", 3000)).has_value();
    })) << "the publish button never asked for the agreement\n" << system.Report();
    ASSERT_TRUE(Desktop::WaitFor([&] { return desktop.ActiveWindow() == agreement->window; }, 30000))
        << system.Report();
    desktop.Key("Return");

    // The service keeps the document under the user as author, mapped to the track.
    const fs::path database = system.ServiceDatabase();
    std::vector<std::string> stored;
    ASSERT_TRUE(Desktop::WaitFor([&] {
        stored = Rows(database,
                      "SELECT a.user_name, d.document FROM didi_documents d JOIN authors au ON au.id = d.author_id "
                      "JOIN accounts a ON a.id = au.account_id JOIN track_maps m ON m.didi_id = d.id");
        return !stored.empty();
    })) << "the service never stored the document\n" << system.Report();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].rfind("demo|", 0), 0u) << stored[0];
    EXPECT_EQ(Loops(stored[0]), 4) << stored[0];

    // "Didi successfully uploaded", about five seconds later: a message box of ours.
    const auto confirmation = [&]() -> std::optional<ScreenBox> {
        for (const ScreenBox& window : desktop.ManagedWindows(pid))
            if (window.window != main->window && desktop.Title(window.window) == "Dezodu" &&
                system.DezoduLog().find("Didi successfully uploaded") != std::string::npos)
                return window;
        return std::nullopt;
    };
    EXPECT_TRUE(Desktop::WaitFor([&] { return confirmation().has_value(); })) << system.Report();
    EXPECT_EQ(system.DezoduLog().find("Failed to upload Didi"), std::string::npos) << system.Report();
}

// A web service that cannot be reached: nothing listens at its port (the connection is
// refused), or a host takes the connection and never answers (a firewall that drops, a hung
// server). A listening socket that is never accepted from is such a host.
class UnreachableService {
public:
    explicit UnreachableService(bool answersNever) {
        if (!answersNever) {
            m_port = testing_support::UnusedLoopbackPort();
            return;
        }
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_fd, 16);
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~UnreachableService() {
        if (m_fd >= 0) close(m_fd);
    }
    UnreachableService(const UnreachableService&) = delete;
    UnreachableService& operator=(const UnreachableService&) = delete;

    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    int m_fd = -1;
    int m_port = 0;
};

// The web service cannot be reached when the program starts: it says "Soap Client failed to
// connect", and once the user has answered OK (a real key press or a real click) the program
// ends at once, with status 0. That it does not linger shows in its own log: every thread it
// stops on the way out has stopped by itself, none was given up after its wait (30 s). The
// wait for its end is only a guard against a hang, far beyond the two seconds it may take.
void ExpectTheProgramToEndRightAfterOk(bool answersNever, bool byClick) {
    Desktop desktop;
    ASSERT_TRUE(desktop.Ready()) << "Xvfb, openbox and trayer are needed (scripts/setup installs them)";
    UnreachableService service(answersNever);
    DezoduSystem system(desktop);
    ASSERT_TRUE(system.Prepare()) << system.Report();
    // After the demo account is made, the program's server is the unreachable one (a service
    // that never answers is given up when the request for its description has waited 30 s).
    ASSERT_TRUE(RegSetString(kServerAddressValue, service.Url().c_str()));
    ASSERT_TRUE(system.StartDezodu()) << system.Report();
    const auto box = desktop.ManagedWindow(system.DezoduPid(), "Info");
    ASSERT_TRUE(box) << system.Report();
    EXPECT_NE(system.DezoduLog().find("Soap Client failed to connect"), std::string::npos) << system.Report();
    if (byClick) {
        desktop.Click(box->CentreX(), box->y + box->height - 20);  // its OK button
    } else {
        ASSERT_TRUE(Desktop::WaitFor([&] { return desktop.ActiveWindow() == box->window; }, 30000))
            << system.Report();
        desktop.Key("Return");
    }
    EXPECT_TRUE(Desktop::WaitFor([&] { return !system.DezoduRunning(); }, 120000)) << system.Report();
    EXPECT_EQ(system.Quit(), 0) << system.Report();
    const std::string log = system.DezoduLog();
    EXPECT_EQ(log.find("did not stop within"), std::string::npos) << system.Report();
    EXPECT_EQ(log.find("abandoned"), std::string::npos) << system.Report();
}

TEST(DesktopUse, ARefusedConnectionIsSaidAndTheProgramEndsRightAfterOkByEnter) {
    ExpectTheProgramToEndRightAfterOk(false, false);
}

TEST(DesktopUse, ARefusedConnectionIsSaidAndTheProgramEndsRightAfterOkByAClick) {
    ExpectTheProgramToEndRightAfterOk(false, true);
}

TEST(DesktopUse, AServiceThatNeverAnswersIsSaidAndTheProgramEndsRightAfterOk) {
    ExpectTheProgramToEndRightAfterOk(true, false);
}

// Video broadcast to a server port where nothing listens: the start fails with the
// encoder's reason, and the button is up again (a second click opens the dialog again
// instead of stopping a broadcast).
TEST(DesktopUse, VideoBroadcastToAClosedPortSaysWhyAndLeavesTheButtonUp) {
    Desktop desktop;
    ASSERT_TRUE(desktop.Ready()) << "Xvfb, openbox and trayer are needed (scripts/setup installs them)";
    DezoduSystem system(desktop);
    ASSERT_TRUE(system.Prepare()) << system.Report();
    const int port = testing_support::UnusedLoopbackPort();
    ASSERT_TRUE(RegSetString(kBroadcastHostValue, ("127.0.0.1:" + std::to_string(port)).c_str()));
    ASSERT_TRUE(RegSetString(kBroadcastUsernameValue, "me"));
    ASSERT_TRUE(RegSetString(kBroadcastPasswordValue, "pw"));
    ASSERT_TRUE(RegSetString(kBroadcastChannelValue, "live"));
    ASSERT_TRUE(RegSetString(kBroadcastPasswordRememberValue, "yes"));
    ASSERT_TRUE(system.StartDezodu()) << system.Report();
    const auto main = desktop.ManagedWindow(system.DezoduPid(), "Dezodu");
    ASSERT_TRUE(main.has_value()) << system.Report();
    // The Video broadcast button: 30 x 22 at (345, 140) of the skin (388 x 168 at its base
    // size), which keeps it at the window's bottom right.
    const int buttonX = main->x + main->width - (388 - 345) + 15;
    const int buttonY = main->y + main->height - (168 - 140) + 11;
    // Keys go to the active window: each is sent once the window that should get it is active.
    const auto active = [&](const std::optional<ScreenBox>& window) {
        return window.has_value() &&
               Desktop::WaitFor([&] { return desktop.ActiveWindow() == window->window; }, 30000);
    };
    const auto openDialog = [&] {
        desktop.Click(buttonX, buttonY);
        return desktop.ManagedWindow(system.DezoduPid(), "Dezodu broadcast", 30000);
    };
    const auto dialog = openDialog();
    ASSERT_TRUE(active(dialog)) << system.Report();
    desktop.Key("Return");  // Start, with the stored account
    const std::string reason = "cannot reach 127.0.0.1:" + std::to_string(port) + ": connection refused";
    // The message box comes with the encoder's reason (the log has the text it shows).
    EXPECT_TRUE(Desktop::WaitFor([&] { return system.DezoduLog().find(reason) != std::string::npos; }, 60000))
        << system.Report();
    // The message box: a second window "Dezodu" beside the main window.
    const auto messageBox = [&]() -> std::optional<ScreenBox> {
        for (const ScreenBox& window : desktop.ManagedWindows(system.DezoduPid()))
            if (window.window != main->window && desktop.Title(window.window) == "Dezodu") return window;
        return std::nullopt;
    };
    ASSERT_TRUE(Desktop::WaitFor([&] { return messageBox().has_value(); }, 60000)) << system.Report();
    ASSERT_TRUE(active(messageBox())) << system.Report();
    desktop.Key("Return");  // its OK
    ASSERT_TRUE(Desktop::WaitFor([&] { return !messageBox().has_value(); }, 60000)) << system.Report();
    // The button is up: the next click asks for the account again.
    EXPECT_TRUE(openDialog().has_value()) << system.Report();
}

}  // namespace

namespace {

// How many pixels of the tool list's tile of row `row` (50 x 50 pixels, 56 apart from the
// list's top left) stand out from the list's black ground; a tile shown has hundreds.
int CellLit(Desktop& desktop, int listX, int listY, int row) {
    const testing_support::ScreenPicture cell = desktop.Grab(listX + row * 56 + 3, listY + 2, 50, 50);
    int lit = 0;
    for (int y = 0; y < cell.height; ++y)
        for (int x = 0; x < cell.width; ++x) {
            const std::uint32_t p = cell.At(x, y);
            if (((p >> 16) & 0xFF) > 40 || ((p >> 8) & 0xFF) > 40 || (p & 0xFF) > 40) ++lit;
        }
    return lit;
}
bool CellShown(Desktop& desktop, int listX, int listY, int row) { return CellLit(desktop, listX, listY, row) > 200; }

}  // namespace

// The first catalogue request fails: the program says so in its error box, and the tool lists
// are usable (Back and "Get New Tools!", not the connecting entry for good); a click on
// "Get New Tools!" opens the account page (that it also brings the catalogue is seen in
// ProgramTest and SkinListServiceTest).
TEST(DesktopUse, AFailedFirstCatalogueLeavesUsableToolLists) {
    testing_support::TempDir dir;
    // The browser: an xdg-open of our own, first in the programs' PATH, notes the pages.
    const std::filesystem::path bin = dir.Path() / "bin";
    const std::filesystem::path opened = dir.Path() / "opened.txt";
    std::filesystem::create_directories(bin);
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"$1\" >>'" << opened.string() << "'\n";
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
    ASSERT_EQ(setenv("PATH", (bin.string() + ":" + path).c_str(), 1), 0);

    Desktop desktop;
    ASSERT_TRUE(desktop.Ready()) << "Xvfb, openbox and trayer are needed (scripts/setup installs them)";
    DezoduSystem::Options options;
    options.serviceScript = "fault FetchAccessoryNamesAndDescriptions Server 1 the catalogue is down";
    DezoduSystem system(desktop, options);
    ASSERT_TRUE(system.Start()) << system.Report();
    const auto error = desktop.ManagedWindow(system.DezoduPid(), "ERROR");
    ASSERT_TRUE(error) << system.Report();
    desktop.Click(error->CentreX(), error->y + error->height - 20);  // its OK button
    ASSERT_TRUE(Desktop::WaitFor([&] { return !desktop.FindManagedWindow(system.DezoduPid(), "ERROR"); }))
        << system.Report();

    const auto main = desktop.ManagedWindow(system.DezoduPid(), "Dezodu");
    ASSERT_TRUE(main) << system.Report();
    // The tool area: the category menu's icons stand 56 pixels apart from (70, 10) in it.
    const int listX = main->x + 36;
    const int listY = main->y + 36;
    // Once the category menu shows, the accessories' icon (the third).
    ASSERT_TRUE(Desktop::WaitFor([&] { return CellLit(desktop, listX + 70 + 2 * 56, listY + 10, 0) > 200; }))
        << system.Report();
    desktop.Click(listX + 70 + 2 * 56 + 28, listY + 10 + 28);
    // Back and "Get New Tools!" in place of the connecting entry.
    ASSERT_TRUE(Desktop::WaitFor([&] { return CellShown(desktop, listX, listY, 0) && CellShown(desktop, listX, listY, 1); }))
        << "lit pixels of the first two tiles: " << CellLit(desktop, listX, listY, 0) << ", "
        << CellLit(desktop, listX, listY, 1) << "\n" << system.Report();
    // "Get New Tools!": the pointer rests on it until its tooltip is up, then clicks; a click
    // made while the tooltip came up was seen lost now and then, so up to three are made.
    desktop.MoveTo(listX + 56 + 28, listY + 28);
    Desktop::WaitFor([&] { return !desktop.Popups(system.DezoduPid()).empty(); }, 5000);
    bool pageOpened = false;
    for (int click = 0; click < 3 && !pageOpened; ++click) {
        desktop.Click(listX + 56 + 28, listY + 28);
        pageOpened = Desktop::WaitFor([&] { return std::filesystem::exists(opened); }, 10000);
    }
    ASSERT_TRUE(pageOpened) << system.Report();
    std::ifstream pages(opened);
    std::string page;
    std::getline(pages, page);
    EXPECT_EQ(page.rfind(system.ServiceUrl() + "/gui.aspx?login=demo&hash=", 0), 0u) << page;
    system.Quit();
    setenv("PATH", path.c_str(), 1);
}
