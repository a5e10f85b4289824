// The application object's start-up and shut-down in this process, against the local web
// service: the first run without an ini file, the purge decided by the stored version, the
// update offers, missing media components, a service that cannot be reached or cannot tell
// the versions, and the shut-down that follows every end.
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "jovixserv/app/AppResources.h"
#include "jovixserv/app/AppSettings.h"
#include "jovixserv/app/tests/DialogScript.h"
#include "jovixserv/app/tests/StartWhenPortFree.h"
#include "jovixserv/client/AccessoryHandlers.h"
#include "jovixserv/common/DidiFolder.h"
#include "jovixserv/common/ProtectedSetting.h"
#include "jovixserv/common/Scrambler.h"
#include "jovixserv/engine/capture/ComponentsCheck.h"
#include "platform/kernel/Mutex.h"
#include "platform/registry/Registry.h"
#include "platform/shell/UrlOpener.h"

using namespace app_testing;
namespace fs = std::filesystem;

namespace {

// Counts timer ticks that found the login, so a dialog that outlived a tick would count twice.
// Tests that run start-up more than once set it back to 0 between runs.
int g_loginsCancelled = 0;

// Ends the login dialog as the user's Exit would, whenever one is up.
void CALLBACK CancelLogin(HWND, UINT, UINT_PTR, DWORD) {
    // The cancel is posted, not sent, so this timer callback returns before the dialog starts to
    // close.
    if (HWND login = FindWindowW(nullptr, L"Zarvio login"); login != nullptr && IsWindowVisible(login)) {
        ++g_loginsCancelled;
        PostMessageW(login, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    }
}

// A driver run every 50 ms while start-up runs: it answers whatever dialog is up.
std::function<void()> g_drive;
// A timer callback is a plain function and cannot carry captures, so it goes through the global
// g_drive. Drivers capture locals of their test by reference, which is why TearDown empties it.
void CALLBACK Drive(HWND, UINT, UINT_PTR, DWORD) {
    if (g_drive) g_drive();
}

// The visible top-level window with this title, or null.
HWND Shown(const wchar_t* title) {
    HWND hwnd = FindWindowW(nullptr, title);
    return hwnd != nullptr && IsWindowVisible(hwnd) ? hwnd : nullptr;
}

// The control with this id anywhere below `parent` (the sign-up dialog's pages are child
// dialogs).
HWND Descendant(HWND parent, int id) {
    // Searches depth first: a child is compared before its own children, and those before its next
    // sibling. The first match wins.
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if (GetDlgCtrlID(child) == id) return child;
        if (HWND found = Descendant(child, id)) return found;
    }
    return nullptr;
}

std::string TextOf(HWND hwnd) {
    // A null window gives an empty text, and text beyond 255 characters is cut off.
    wchar_t text[256] = {};
    if (hwnd != nullptr) GetWindowTextW(hwnd, text, 256);
    return platform::WideToUtf8(text);
}

// Whether another thread can take the single-instance mutex now.
bool InstanceIsFree() {
    DWORD wait = WAIT_FAILED;
    // The wait needs a thread of its own because a Windows mutex lets its owner in again: asked on
    // the test's thread, a mutex still held there would look free.
    std::thread([&] {
        HANDLE mutex = CreateMutexA(nullptr, FALSE, CDovivServApp::kInstanceMutexName);
        wait = WaitForSingleObject(mutex, 0);
        // An abandoned mutex also passes to the waiting thread and must be released, but it does
        // not count as free: it means that its owner ended without letting go.
        if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED_0) ReleaseMutex(mutex);
        CloseHandle(mutex);
    }).join();
    return wait == WAIT_OBJECT_0;
}

// The application object on a system without the media components: their check cannot
// be made at all, or it finds them missing.
class NoComponentsApp : public CDovivServApp {
public:
    explicit NoComponentsApp(bool checkMade) : m_checkMade(checkMade) {}

protected:
    // The two failures differ on purpose. Without a check the function returns at once and leaves
    // `out` alone; otherwise the real check is made and then dropped, so the caller gets null with
    // E_FAIL. Start-up shows its box only in the second case.
    HRESULT MakeComponentsCheck(std::unique_ptr<CComponentsCheck>* out) override {
        if (!m_checkMade) return E_OUTOFMEMORY;
        CDovivServApp::MakeComponentsCheck(out);
        out->reset();  // as when a component is missing
        return E_FAIL;
    }

private:
    bool m_checkMade;
};

class AppStartTest : public ::testing::Test {
protected:
    // Puts recorders in place of the screen, the browser and the message boxes, so start-up runs
    // without a user and its effects can be compared afterwards. TearDown takes the box and opener
    // recorders out again, as both capture this fixture.
    void SetUp() override {
        platform::SelectDisplay(platform::MakeHeadlessDisplay(1024, 768));
        m_previousOpener = platform::SetUrlOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        SetAppMessageBox([this](HWND owner, const char* text, const char* caption, UINT type) {
            boxes.push_back({text, caption != nullptr ? caption : "(none)", type});
            owners.push_back(owner);
            // Only a yes/no question gets the test's answer; other boxes are answered with OK. The
            // mask strips icon and button-default bits from the type before the comparison.
            if ((type & MB_TYPEMASK) == MB_YESNO) return yesNo;
            return IDOK;
        });
        g_loginsCancelled = 0;
    }
    void TearDown() override {
        g_drive = nullptr;
        SetAppMessageBox({});
        platform::SetUrlOpener(m_previousOpener);
    }
    // Starts a service with the user "tester" and points the settings at it. Signing up also logs
    // in, so the sessions are cleared: a session seen later comes from the program under test.
    void StartService(service::ServiceConfig config = service::testing::QuickConfig()) {
        m_service = std::make_unique<service::testing::RunningService>(m_dir.Path() / "service", config);
        m_service->SignUpAndLogin("tester", "pw123");
        m_service->Web().Sessions().Clear();
        ASSERT_TRUE(RegSetString(kServerAddressValue, m_service->Url().c_str()));
    }
    // A user of an earlier run: name stored, camera chosen.
    static void KnownUser(const char* version) {
        // The name is stored scrambled, as start-up expects of a run that has a version. A camera
        // value that is not empty keeps the properties dialog from coming up after the login.
        ASSERT_TRUE(RegSetString(kUserValue, ScrambleString("tester").c_str()));
        ASSERT_TRUE(RegSetString(kCameraValue, "0"));
        ASSERT_TRUE(RegSetString(kVersionValue, version));
    }
    // Runs start-up and shut-down as AfxWinMain does; InitInstance's result.
    BOOL Run() {
        CDovivServApp app;
        return Run(app);
    }
    // InitInstance blocks in the dialogs it shows, and the timer's driver answers them from inside
    // their message loops. Shut-down follows whatever InitInstance returned, as the
    // single-instance mutex must stay held until then and be free afterwards.
    BOOL Run(CDovivServApp& app, TIMERPROC driver = CancelLogin) {
        const UINT_PTR timer = SetTimer(nullptr, 0, 50, driver);
        const BOOL result = app.InitInstance();
        KillTimer(nullptr, timer);
        EXPECT_FALSE(InstanceIsFree()) << "held until shut-down";
        app.ExitInstance();
        EXPECT_EQ(app.ClientHost(), nullptr);
        EXPECT_TRUE(InstanceIsFree()) << "released by ExitInstance";
        return result;
    }

    // Declared before the service, so it is destroyed after it: the folder outlasts the service
    // that keeps its data there.
    testing_support::TempDir m_dir;
    std::unique_ptr<service::testing::RunningService> m_service;
    std::vector<Box> boxes;
    std::vector<HWND> owners;
    std::vector<std::string> opened;
    int yesNo = IDNO;

private:
    platform::UrlOpener m_previousOpener;
};

}  // namespace

TEST_F(AppStartTest, FirstRunWithoutIniAsksAboutHelp) {
    // A first run has no settings, so the service must be at the default address.
    service::ServiceOptions options;
    // The port has to agree with kDefaultServerAddress, since a first run has no stored address to
    // use; the assertion on BaseUrl below checks that.
    options.port = 18087;
    options.dataFolder = m_dir.Path() / "default-service";
    options.config = service::testing::QuickConfig();
    // 2.100 counts as newer than 2.87 because 100 > 87, so the mandatory offer ends start-up and
    // no login has to be answered.
    options.config.mandatoryVersion = "2.100";  // ends start-up after the first-run steps
    options.config.mandatoryLink = "https://example.org/update";
    service::WebService web(options);
    if (const std::string taken = app_testing::StartWhenPortFree(web); !taken.empty())
        GTEST_SKIP() << "the default port is taken: " << taken;
    ASSERT_EQ(web.BaseUrl(), kDefaultServerAddress);
    struct Case {
        int answer;
        std::vector<std::string> opened;
    };
    // The addresses are compared in order: a Yes opens the help page before the update link, a No
    // leaves the update link alone.
    const std::vector<Case> cases = {
        {IDNO, {"https://example.org/update"}},
        {IDYES, {std::string(kDefaultServerAddress) + "/help.aspx", "https://example.org/update"}},
    };
    for (const Case& c : cases) {
        // The run creates the key, so it is deleted for each case; without that the second case
        // would not be a first run.
        RegDeleteTree(HKEY_CURRENT_USER, kAppKeyPath);  // the first case starts without it
        ASSERT_FALSE(RegAppKeyExists());
        boxes.clear();
        opened.clear();
        yesNo = c.answer;
        EXPECT_FALSE(Run());
        // At least one, not exactly one: the box of the mandatory update follows the question
        // about help.
        ASSERT_GE(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Learn how to use Dezodu?\n(Will open your default browser)");
        EXPECT_EQ(boxes[0].caption, "Doviv Help");
        EXPECT_EQ(boxes[0].type & MB_TYPEMASK, MB_YESNO);
        EXPECT_TRUE(RegAppKeyExists());
        EXPECT_EQ(RegGetString(kFacetrackingDisableValue), "false");
        EXPECT_EQ(opened, c.opened);
    }
    web.Stop();
}

// Checks which offer wins and whether start-up goes on after it. A mandatory update ends start-up,
// an accepted optional one does too, and a declined one leads on to the login. InitInstance
// returns FALSE in every row, because a login that is reached gets cancelled.
TEST_F(AppStartTest, UpdateOffersFromTheService) {
    struct Case {
        const char* mandatory;
        const char* optional;
        int answer;
        std::string box;            // the offer shown ("" none)
        bool opensLink;
        bool reachesLogin;
    };
    // Rows turn on numeric comparison with 2.87: 2.100 is newer (100 > 87), 2.9 older (9 < 87),
    // 2.88 newer, and 10.0 newer already by its first component (10 > 2). The first row opens its
    // link despite IDNO, as that answer is given to yes/no boxes only.
    const std::vector<Case> cases = {
        {"2.100", "2.87", IDNO, "New major update. To install it press ok", true, false},
        {"2.9", "2.87", IDNO, "", false, true},  // 2.9 is older than 2.87
        {"2.87", "2.87", IDNO, "", false, true},
        {"2.87", "2.88", IDYES, "New minor update. Do you want to install it?", true, false},
        {"2.87", "10.0", IDNO, "New minor update. Do you want to install it?", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mandatory) + " / " + c.optional);
        service::ServiceConfig config = service::testing::QuickConfig();
        config.mandatoryVersion = c.mandatory;
        config.mandatoryLink = "https://example.org/major";
        config.optionalVersion = c.optional;
        config.optionalLink = "https://example.org/minor";
        // The old service goes first, since its data folder is removed next and must not be in
        // use. The new one then starts with an empty store and this row's versions.
        m_service.reset();
        fs::remove_all(m_dir.Path() / "service");
        StartService(config);
        KnownUser("2.87");
        boxes.clear();
        opened.clear();
        g_loginsCancelled = 0;
        yesNo = c.answer;
        EXPECT_FALSE(Run());
        if (c.box.empty()) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, c.box);
            EXPECT_EQ(boxes[0].caption, "Dezodu");
        }
        EXPECT_EQ(opened.size(), c.opensLink ? 1u : 0u);
        EXPECT_EQ(g_loginsCancelled > 0, c.reachesLogin);
    }
}

// Plants one file that a purge removes and one that it must spare, then runs start-up with
// different stored versions. The limit is 2.78, not the program's own version.
TEST_F(AppStartTest, TheStoredVersionDecidesThePurge) {
    struct Case {
        const char* stored;
        bool purged;
    };
    StartService();
    char folder[MAX_PATH] = {};
    ASSERT_EQ(GetDidiFolder(folder), S_OK);
    // 2.5 is stale because 5 < 78, while 2.100 is current because 100 > 78. Equal to the limit
    // counts as current, so 2.78 keeps its files.
    for (const Case& c : std::vector<Case>{{"2.5", true}, {"3.0", false}, {"2.100", false}, {"2.78", false}}) {
        SCOPED_TRACE(c.stored);
        const fs::path tool = fs::path(folder) / "Hat_red_01" / "accessory.txt";
        // The file under _User_Didi3 lies one folder deeper, so the purge has to spare such a
        // folder below the top level too.
        const fs::path own = fs::path(folder) / "sub" / "_User_Didi3" / "mine.didi";
        for (const fs::path& file : {tool, own}) {
            fs::create_directories(file.parent_path());
            std::ofstream(file) << "x";
        }
        // Start-up overwrites the stored version with 2.87, as checked below, so each round has to
        // write its own again.
        KnownUser(c.stored);
        EXPECT_FALSE(Run());
        EXPECT_EQ(g_loginsCancelled, 1);
        g_loginsCancelled = 0;
        EXPECT_EQ(fs::exists(tool), !c.purged);
        EXPECT_TRUE(fs::exists(own));
        EXPECT_EQ(RegGetString(kVersionValue), "2.87");
    }
}

// No service is started here, so the connection to the stored address fails. Start-up must then
// end with its one box and without a login.
TEST_F(AppStartTest, NoServiceNoProgram) {
    ASSERT_TRUE(RegSetString(kServerAddressValue, "http://127.0.0.1:1"));
    KnownUser("2.87");
    EXPECT_FALSE(Run());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Soap Client failed to connect");
    EXPECT_EQ(boxes[0].caption, "Info");
    EXPECT_EQ(g_loginsCancelled, 0);
}

// Proves the order inside start-up: components are checked before the settings are made, so the
// registry key must still be absent afterwards. No service is needed, as start-up ends before it
// would ask one.
TEST_F(AppStartTest, MissingMediaComponentsEndStartUpBeforeAnySetting) {
    struct Case {
        bool checkMade;
        bool box;
    };
    for (const Case& c : std::vector<Case>{{true, true}, {false, false}}) {
        SCOPED_TRACE(c.checkMade ? "the check finds them missing" : "the check cannot be made");
        // A first run: had start-up gone on, it would have made the settings and asked
        // about help.
        RegDeleteTree(HKEY_CURRENT_USER, kAppKeyPath);
        boxes.clear();
        owners.clear();
        NoComponentsApp app(c.checkMade);
        EXPECT_FALSE(Run(app));
        if (c.box) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, "missing components");
            // The recorder writes "(none)" for a null caption, so this tells a missing caption
            // from an empty one.
            EXPECT_EQ(boxes[0].caption, "(none)") << "the system's own caption";
            EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OK));
            EXPECT_EQ(owners[0], nullptr);
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        EXPECT_FALSE(RegAppKeyExists());
        EXPECT_EQ(g_loginsCancelled, 0);
        EXPECT_EQ(app.ComponentsCheck(), nullptr) << "deleted by ExitInstance";
    }
}

TEST_F(AppStartTest, AVersionQueryThatFailsEndsStartUpWithItsBox) {
    StartService();
    // The version query asks four things; a fault in any of them is a failed query.
    for (const char* method : {"GetMandVer", "GetMandLink", "GetNMandVer", "GetNMandLink"}) {
        SCOPED_TRACE(method);
        // Faults stay scripted until cleared. Clearing first leaves just this round's method
        // failing, so each of the four is tested alone.
        m_service->Web().Script().Clear();
        m_service->Web().Script().Fault(method, "Server", "the version store is down");
        KnownUser("2.87");
        boxes.clear();
        owners.clear();
        opened.clear();
        g_loginsCancelled = 0;
        EXPECT_FALSE(Run());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Error while getting Dezodu software version from " + GetWebsiteHost());
        EXPECT_EQ(boxes[0].caption, "ERROR");
        EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OK));
        EXPECT_EQ(owners[0], nullptr);
        EXPECT_TRUE(opened.empty());
        EXPECT_EQ(g_loginsCancelled, 0) << "no login after a failed version query";
    }
    // The same service answering again: start-up goes on to the login.
    m_service->Web().Script().Clear();
    // The login count is still 0 from the last failing round, so the 1 expected below belongs to
    // this run.
    boxes.clear();
    EXPECT_FALSE(Run());
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(g_loginsCancelled, 1);
}

TEST_F(AppStartTest, WithoutAUserSignUpComesFirstAndTheLoginTakesWhatItRead) {
    StartService();
    ASSERT_TRUE(RegSetString(kCameraValue, "0"));
    ASSERT_TRUE(RegSetString(kVersionValue, "2.87"));
    // Sign-up is given a name and a password and cancelled, once right away and once after
    // an OK that its checks refused (no first name...): what OK read goes to the login.
    struct Case {
        bool okFirst;
        std::vector<std::string> login;
        size_t warnings;
    };
    // Cancelling alone passes nothing on, so the login opens empty. With OK first, the fields are
    // read before the checks refuse them, and "newbie" and "pw9" appear in the login along with
    // one warning box.
    for (const Case& c : std::vector<Case>{{false, {"", ""}, 0}, {true, {"newbie", "pw9"}, 1}}) {
        SCOPED_TRACE(c.okFirst ? "OK refused, then cancelled" : "cancelled");
        ASSERT_TRUE(RegSetString(kUserValue, ""));
        boxes.clear();
        bool signUpSeen = false;
        std::vector<std::string> loginFields;
        // Works as a small state machine across timer ticks: the first tick that sees the sign-up
        // fills it in and answers it, and a later one reads the login's fields and cancels it. The
        // flag and the filled vector keep either step from happening twice.
        g_drive = [&] {
            if (HWND signUp = Shown(L"Dezodu sign-up"); signUp != nullptr && !signUpSeen) {
                signUpSeen = true;
                SetWindowTextW(Descendant(signUp, IDC_REG_USER), L"newbie");
                SetWindowTextW(Descendant(signUp, IDC_REG_PASSWORD), L"pw9");
                // Both messages are posted, and posted messages arrive in order: OK is handled,
                // with its warning answered by the recorder, before the cancel ends the dialog.
                if (c.okFirst) PostMessageW(signUp, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
                PostMessageW(signUp, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            } else if (HWND login = Shown(L"Zarvio login"); login != nullptr && loginFields.empty()) {
                loginFields = {TextOf(GetDlgItem(login, IDC_LOGIN_USER)),
                               TextOf(GetDlgItem(login, IDC_LOGIN_PASSWORD))};
                PostMessageW(login, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            }
        };
        CDovivServApp app;
        EXPECT_FALSE(Run(app, Drive));
        EXPECT_TRUE(signUpSeen);
        EXPECT_EQ(loginFields, c.login);
        // The name read by OK is stored even though the sign-up was refused; in the other round
        // the value stays empty.
        EXPECT_EQ(UnscrambleString(RegGetString(kUserValue)), c.login[0]);
        ASSERT_EQ(boxes.size(), c.warnings);
        if (c.warnings > 0) {
            EXPECT_EQ(boxes[0].caption, "WARNING!");
        }
        EXPECT_EQ(m_service->Web().Sessions().Count(), 0u);
    }
}

// Follows a full session from the stored login to the logout and records the order in which the
// windows appear. The second round makes the logout fail, which must add one error box and change
// nothing else in the sequence.
TEST_F(AppStartTest, AfterTheLoginTheFirstCameraChoiceThenTheWindowThenTheLogout) {
    StartService();
    ASSERT_TRUE(RegSetString(kUserValue, ScrambleString("tester").c_str()));
    // The password is scrambled and then stored protected, the form that start-up reads back, so
    // the login dialog only needs its OK.
    ASSERT_TRUE(RegSetProtectedString(kPasswordValue, ScrambleString("pw123")));
    ASSERT_TRUE(RegSetString(kVersionValue, "2.87"));
    // No camera chosen yet: the properties dialog comes between the login and the window.
    for (bool logoutFails : {false, true}) {
        SCOPED_TRACE(logoutFails ? "the logout fails" : "the logout works");
        // Saving the properties stores a camera, so the value is emptied for each round; otherwise
        // the second would skip that dialog.
        ASSERT_TRUE(RegSetString(kCameraValue, ""));
        m_service->Web().Script().Clear();
        if (logoutFails) m_service->Web().Script().Fault("Logout", "Server", "sessions are down");
        boxes.clear();
        owners.clear();
        std::vector<std::string> seen;
        size_t sessionsWhileRunning = 0;
        // Adds a window to `seen` when it first comes up and answers it once. A window still
        // visible on the next tick is the last entry already and is passed over, so no answer is
        // posted twice.
        g_drive = [&] {
            if (HWND login = Shown(L"Zarvio login"); login != nullptr && (seen.empty() || seen.back() != "login")) {
                seen.push_back("login");
                PostMessageW(login, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            }
            // The properties dialog and the main window share the title "Dezodu", so all windows
            // with it are walked and told apart by the Save button, which only the properties
            // dialog has.
            for (HWND window = FindWindowExW(nullptr, nullptr, nullptr, L"Dezodu"); window != nullptr;
                 window = FindWindowExW(nullptr, window, nullptr, L"Dezodu")) {
                if (!IsWindowVisible(window)) continue;
                const bool properties = GetDlgItem(window, IDC_SAVE) != nullptr;
                const std::string name = properties ? "properties" : "window";
                if (!seen.empty() && seen.back() == name) continue;
                seen.push_back(name);
                // The sessions are counted while the main window is up, after the login and before
                // the quit posted below can lead to the logout.
                if (!properties) sessionsWhileRunning = m_service->Web().Sessions().Count();
                PostMessageW(window, WM_COMMAND, MAKEWPARAM(properties ? IDC_SAVE : ID_TRAY_QUIT, BN_CLICKED), 0);
            }
        };
        CDovivServApp app;
        EXPECT_FALSE(Run(app, Drive));
        EXPECT_EQ(seen, (std::vector<std::string>{"login", "properties", "window"}));
        EXPECT_EQ(RegGetString(kCameraValue), "0") << "chosen in the properties dialog";
        EXPECT_EQ(sessionsWhileRunning, 1u);
        if (logoutFails) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, "Logout error");
            EXPECT_EQ(boxes[0].caption, "ERROR");
            EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OK));
            EXPECT_EQ(owners[0], nullptr);
        } else {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(m_service->Web().Sessions().Count(), 0u) << "logged out";
        }
        // Leaves no session behind, so the count of 1 in the next round can only come from that
        // round's login.
        m_service->Web().Sessions().Clear();
    }
}

// Starts from settings as plain text with no version value, and expects them converted in a single
// run: the name scrambled, the password scrambled and sealed, the version filled in.
TEST_F(AppStartTest, AnOldInstallsSettingsAreScrambledOnceAndThePasswordSealed) {
    StartService();
    ASSERT_TRUE(RegCreateAppKey());
    ASSERT_TRUE(RegSetString(kUserValue, "tester"));  // written before names were scrambled
    ASSERT_TRUE(RegSetString(kPasswordValue, "pw123"));
    ASSERT_TRUE(RegSetString(kCameraValue, "0"));
    EXPECT_FALSE(Run());
    // Unscrambling once must give back the plain name; a name scrambled twice would still be
    // unreadable here.
    EXPECT_EQ(UnscrambleString(RegGetString(kUserValue)), "tester");
    EXPECT_EQ(UnscrambleString(RegGetProtectedString(kPasswordValue)), "pw123");
    // Reads the raw value, without unsealing it, to see that the stored form carries the seal's
    // mark and not just the scrambled text.
    EXPECT_NE(RegGetString(kPasswordValue).find("dzp1:"), std::string::npos);
    EXPECT_EQ(RegGetString(kVersionValue), "2.87");
    EXPECT_EQ(g_loginsCancelled, 1);
}

// Goes past comparing addresses: it fetches the page that would have been opened, so the service
// itself confirms that the name and hash in the query sign the user in.
TEST_F(AppStartTest, TheAccountPageOpensForTheSignedUpUser) {
    StartService();
    ASSERT_TRUE(RegSetString(kWebsiteValue, m_service->Url().c_str()));
    CDovivServApp app;
    // The page takes its user from the registration data in the application object, so the test
    // fills that in and needs no start-up run.
    app.m_registration.texts[RegistrationInfo::UserName] = "tester";
    app.m_registration.texts[RegistrationInfo::Password] = "pw123";
    app.OpenWebGuiPage();
    ASSERT_EQ(opened.size(), 1u);
    const std::string prefix = m_service->Url();
    // rfind with position 0 tests only the start of the text, so this asks whether the address
    // begins with the service's own.
    ASSERT_EQ(opened[0].rfind(prefix, 0), 0u);
    httplib::Client client(prefix);
    auto page = client.Get(opened[0].substr(prefix.size()));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("Signed in as <b>tester</b>"), std::string::npos);
    app.ExitInstance();
}

TEST_F(AppStartTest, AStartByTheDesktopWaitsTheSettingsTimeAndInstallsTheAccessoryReaders) {
    StartService();
    KnownUser("2.87");
    // A wait of 0 keeps the test from sitting out the delay that a start by the desktop goes
    // through.
    ASSERT_TRUE(RegSetString(kAutostartWaitValue, "0"));
    CDovivServApp app;
    char program[] = "dezodu";
    char argument[] = "autostart";
    char* argv[] = {program, argument};
    app.SetCommandLine(2, argv);
    // The steps of Run are written out here, because Run ends with ExitInstance and the installed
    // readers have to be looked at before the shut-down.
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, CancelLogin);
    EXPECT_FALSE(app.InitInstance());
    KillTimer(nullptr, timer);
    EXPECT_TRUE(CDovivServApp::s_startedWithCommandLine);
    EXPECT_EQ(g_loginsCancelled, 1);
    EXPECT_NE(GetAccessoryListReader(), nullptr);
    EXPECT_NE(GetAccessoryArchiveUnpacker(), nullptr);
    app.ExitInstance();
}
