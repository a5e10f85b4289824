// The web-service commands through the client host, with the real SOAP client block,
// against the local service on an ephemeral port.
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <arpa/inet.h>
#include <netinet/in.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "jovixserv/client/AccessoryHandlers.h"
#include "jovixserv/client/ClientHost.h"
#include "jovixserv/client/ClientSettings.h"
#include "jovixserv/client/CmdGetLibraryItemStatus.h"
#include "jovixserv/client/CmdSaveDidi.h"
#include "jovixserv/client/CmdUpdateCmlTracks.h"
#include "jovixserv/client/SoapDispatchDriver.h"
#include "jovixserv/common/Settings.h"
#include "platform/com/Com.h"
#include "platform/soap/Soap.h"
#include "platform/user/tests/TestWindow.h"
#include "service/tests/ServiceTest.h"

using testing_support::PumpUntil;
using testing_support::TestWindow;

namespace {

// One notification as it looked on arrival. `data` is the raw pointer, and what it points to may
// be gone once the handler returns, so lists and texts are copied into their own fields.
struct Note {
    HRESULT result;
    int cookie;
    void* data;
    std::vector<CListItem> list;  // copied during the notification
    std::wstring text;            // a BSTR reply, copied and freed
    bool nullText = true;
};

// Records the notifications of one kind of data.
class Receiver {
public:
    // The notification carries an untyped pointer, so the test states what it points to. A wrong
    // kind would make the handler cast to the wrong type; None leaves the pointer alone.
    enum class Data { None, List, Bstr };
    explicit Receiver(Data kind)
        : m_window([this, kind](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
              if (message != WM_CLIENT_DONE) return DefWindowProcW(hwnd, message, wParam, lParam);
              const auto* n = reinterpret_cast<const CommandNotification*>(wParam);
              Note note{n->result, n->cookie, n->data, {}, {}, true};
              if (kind == Data::List && n->data) note.list = *static_cast<std::vector<CListItem>*>(n->data);
              // The receiver owns a BSTR reply and frees it after copying. The copy takes its
              // length from SysStringLen, so embedded zeros survive. nullText separates a missing
              // reply from an empty one, which both leave `text` empty.
              if (kind == Data::Bstr && n->data) {
                  BSTR text = static_cast<BSTR>(n->data);
                  note.text.assign(text, SysStringLen(text));
                  note.nullText = false;
                  SysFreeString(text);
              }
              notes.push_back(std::move(note));
              return 0;
          }) {}
    NotifyTarget Target(int cookie) const { return NotifyTarget{m_window.Get(), cookie}; }
    std::vector<Note> notes;

private:
    // Declared after `notes`, so the window is destroyed first and its callback cannot reach a
    // destroyed vector.
    TestWindow m_window;
};

// Thirteen texts whose position decides their meaning. The number in the later ones is their
// zero-based index, for example "Messenger-5" at index 5, so a field sent in the wrong place can
// be recognised by its value.
RegistrationInfo Form(const std::string& user, const std::string& password = "secret") {
    RegistrationInfo info;
    info.texts = {user, password, "Anna", "Berg", "anna@example.org", "Messenger-5", "Title-6", "Address-7",
                  "City-8", "Country-9", "Postcode-10", "Phone-11", "Company-12"};
    return info;
}

// What the installed accessory handlers saw.
struct HandlerLog {
    std::wstring xml;
    std::string folder;
    std::vector<unsigned char> archive;
    int unpacks = 0;
};
// Global because the handlers are plain functions that carry no test object. SetUp empties it, so
// one test does not see the log of another.
HandlerLog g_log;

// Replaces the list with a single item named "read". A test that finds this name knows the list
// came through the installed reader and not straight from the catalogue.
HRESULT RecordingReader(BSTR xml, const std::string& folder, std::vector<CListItem>& items) {
    g_log.xml.assign(xml, SysStringLen(xml));
    g_log.folder = folder;
    CListItem item;
    item.sysname = "read";
    items.assign(1, item);
    return S_OK;
}

// Keeps the archive bytes and completes the item the way a test can recognise: "Hat_red_01" gives
// the icon "Hat_red_01_Color50.bmp".
HRESULT RecordingUnpacker(const unsigned char* data, size_t size, CListItem& item) {
    g_log.archive.assign(data, data + size);
    ++g_log.unpacks;
    item.colorIcon = item.sysname + "_Color50.bmp";
    return S_OK;
}

// The bytes the service serves as the test accessory's archive (with a zero inside).
std::string Archive() { return std::string("PK\x03\x04 archive\0bytes", 18); }

class WebCommandsTest : public service::testing::ServiceTest {
protected:
    // The base SetUp runs first because the service must exist before its address can be stored.
    // The client host is not created here, so a test can still change settings or the service
    // before its first call of Host().
    void SetUp() override {
        ServiceTest::SetUp();
        g_log = {};
        SetAccessoryHandlers(&RecordingReader, &RecordingUnpacker);
        UseServer(Service().Url());
    }
    // Destroys the host before the handlers are removed, so they stay installed for as long as it
    // exists.
    void TearDown() override {
        m_host.reset();
        SetAccessoryHandlers(nullptr, nullptr);
    }
    // Adds a slash to the address, so these tests also cover a server setting that ends in one.
    void UseServer(const std::string& url) { ASSERT_TRUE(RegSetString(kServerAddressValue, (url + "/").c_str())); }
    // Creates the host on first use and returns the same one afterwards. `creator` therefore
    // counts only in the call that creates it; a test that wants another creator or a fresh
    // connection resets m_host first. The pump waits until the executor window exists.
    CClientHost& Host(SoapObjectCreator creator = {}) {
        if (!m_host) {
            m_host = std::make_unique<CClientHost>(GetDesktopWindow(), CSoapDispatchDriver::Factory(creator));
            EXPECT_TRUE(PumpUntil([this] { return m_host->GetExecutorWindow() != nullptr; }));
        }
        return *m_host;
    }
    // Connects, signs up and logs in as `user`.
    void SignedIn(const std::string& user = "anna") {
        // The ASSERTs leave only this helper, not the calling test. The user must be new to the
        // service, since a taken name answers 1 and fails the check for 0.
        ASSERT_EQ(Host().Connect(), S_OK);
        std::int32_t answer = 7;
        ASSERT_EQ(Host().Register(Form(user), &answer), S_OK);
        ASSERT_EQ(answer, 0);
        ASSERT_EQ(Host().Login({user, "secret"}), S_OK);
    }
    // The account must already exist, because the lookup result is dereferenced directly.
    std::int64_t AccountId(const std::string& user = "anna") { return Service().Web().Store().FindAccount(user)->id; }
    void WriteCatalogue() {
        const auto folder = Dir() / "data" / "accessories";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "index.xml")
            << R"(<accessories><accessory id="7" sysname="Hat_red_01" name="Red hat" description="Made of felt"/></accessories>)";
        // Binary mode keeps the bytes exactly as given. The file's base name equals the sysname in
        // the index, and that is the name the download tests ask for.
        std::ofstream(folder / "Hat_red_01.zip", std::ios::binary) << Archive();
    }

    std::unique_ptr<CClientHost> m_host;
};

TEST_F(WebCommandsTest, ConnectReadsTheServiceFromTheServerSetting) {
    service::ServiceConfig config = service::testing::QuickConfig();
    config.mandatoryVersion = "2.90";
    config.mandatoryLink = "https://example.org/major";
    config.optionalVersion = "2.88";
    config.optionalLink = "https://example.org/minor";
    Restart(config);
    // Restart may bring the service up on another port, so the address is stored again before the
    // host connects.
    UseServer(Service().Url());
    ASSERT_EQ(Host().Connect(), S_OK);
    // Preset to four different texts, so an output left unwritten or filled in the wrong order
    // shows up. The order is mandatory version and link, then optional version and link.
    std::string texts[4] = {"a", "b", "c", "d"};
    ASSERT_EQ(Host().GetMandVer(texts[0], texts[1], texts[2], texts[3]), S_OK);
    EXPECT_EQ(texts[0], "2.90");
    EXPECT_EQ(texts[1], "https://example.org/major");
    EXPECT_EQ(texts[2], "2.88");
    EXPECT_EQ(texts[3], "https://example.org/minor");
}

TEST_F(WebCommandsTest, TheDefaultServerIsTheLocalService) {
    // An empty address falls back to the default. The same holds for a time-out of "0", which
    // yields the default 30000 ms and not an immediate or endless wait.
    EXPECT_TRUE(RegSetString(kServerAddressValue, ""));
    EXPECT_EQ(GetServerAddress(), "http://127.0.0.1:18087");
    EXPECT_EQ(GetSoapTimeoutMs(), 30000u);
    EXPECT_TRUE(RegSetString(kSoapTimeoutValue, "0"));
    EXPECT_EQ(GetSoapTimeoutMs(), 30000u);
}

TEST_F(WebCommandsTest, ConnectFailures) {
    // No SOAP client class: 1, which start-up treats as a failure.
    EXPECT_EQ(Host([](LPCOLESTR, IDispatch**) { return REGDB_E_CLASSNOTREG; }).Connect(), S_FALSE);
    // The existing host keeps the failing creator, so it must go before Host() can build one with
    // the real SOAP client.
    m_host.reset();
    // The address is taken while the service still runs. After Stop nothing listens there, so
    // Connect reports a refused connection instead of the S_FALSE seen above.
    const std::string url = Service().Url();
    Service().Web().Stop();
    UseServer(url);
    EXPECT_EQ(Host().Connect(), HRESULT_FROM_WIN32(ERROR_INTERNET_CANNOT_CONNECT));
}

TEST_F(WebCommandsTest, CommandsBeforeConnectFail) {
    // Starts as true so that the second check can tell an untouched output from one that was reset
    // to false.
    bool answer = true;
    EXPECT_EQ(Host().HasVirtualAccessory(&answer), E_POINTER);
    EXPECT_TRUE(answer);
}

TEST_F(WebCommandsTest, RegisterSendsTheMessengerLastAndReportsATakenName) {
    ASSERT_EQ(Host().Connect(), S_OK);
    std::int32_t answer = 7;
    ASSERT_EQ(Host().Register(Form("anna"), &answer), S_OK);
    EXPECT_EQ(answer, 0);
    auto account = Service().Web().Store().FindAccount("anna");
    ASSERT_TRUE(account);
    EXPECT_EQ(account->email, "anna@example.org");
    EXPECT_EQ(account->messenger, "Messenger-5");
    // A taken name is an answer, not a failure: the call returns S_OK and the output becomes 1.
    // Callers must look at both.
    ASSERT_EQ(Host().Register(Form("anna"), &answer), S_OK);
    EXPECT_EQ(answer, 1);
    Service().Web().Script().Reply("Register", "-1", 1);  // 0xFFFF on the wire of old
    ASSERT_EQ(Host().Register(Form("bob"), &answer), S_OK);
    EXPECT_EQ(answer, -1);
    // Preset again, because a fault must leave the caller's value alone: 7 is none of the answers
    // seen above.
    answer = 7;
    EXPECT_EQ(Host().Register(Form("bad name"), &answer), SOAP_E_FAULT);  // BadRegistration
    EXPECT_EQ(answer, 7);
}

TEST_F(WebCommandsTest, LoginNeedsTheRightPasswordAndASession) {
    ASSERT_EQ(Host().Connect(), S_OK);
    std::int32_t answer = 0;
    ASSERT_EQ(Host().Register(Form("anna"), &answer), S_OK);
    EXPECT_EQ(Host().Login({"anna", "wrong"}), SOAP_E_FAULT);
    // Scripts an empty answer for one call. The call itself succeeds but brings no session, which
    // the client turns into E_ACCESSDENIED; a wrong password instead comes back as a fault from
    // the service.
    Service().Web().Script().Reply("Authenticate", "", 1);
    EXPECT_EQ(Host().Login({"anna", "secret"}), E_ACCESSDENIED);
    bool virtualAccessory = true;
    EXPECT_EQ(Host().HasVirtualAccessory(&virtualAccessory), SOAP_E_FAULT);  // no session
    EXPECT_TRUE(virtualAccessory);
    ASSERT_EQ(Host().Login({"anna", "secret"}), S_OK);
    ASSERT_EQ(Host().HasVirtualAccessory(&virtualAccessory), S_OK);
    EXPECT_FALSE(virtualAccessory);
}

TEST_F(WebCommandsTest, ASecondLoginReplacesTheSession) {
    SignedIn();
    // The client still holds its old session while the service no longer knows it, so the next
    // call faults. Logging in again must replace the stale one, and a count of one shows that just
    // the new session exists.
    Service().Web().Sessions().Clear();  // the service forgets the first session
    bool answer = false;
    EXPECT_EQ(Host().HasVirtualAccessory(&answer), SOAP_E_FAULT);
    ASSERT_EQ(Host().Login({"anna", "secret"}), S_OK);
    EXPECT_EQ(Host().HasVirtualAccessory(&answer), S_OK);
    EXPECT_EQ(Service().Web().Sessions().Count(), 1u);
}

TEST_F(WebCommandsTest, WithoutAHeaderHandlerTheLoginStillSucceeds) {
    // Fails only for the header handler and passes other classes on to the real creator. Register
    // and Login work without the header, but the session can then not be attached to later calls.
    ASSERT_EQ(Host([](LPCOLESTR progId, IDispatch** object) -> HRESULT {
                  if (std::wstring_view(progId) == kHeaderHandlerProgId) return REGDB_E_CLASSNOTREG;
                  return platform::soap::CreateObject(progId, object);
              }).Connect(),
              S_OK);
    std::int32_t answer = 0;
    ASSERT_EQ(Host().Register(Form("anna"), &answer), S_OK);
    EXPECT_EQ(Host().Login({"anna", "secret"}), S_OK);
    bool flag = false;
    EXPECT_EQ(Host().HasVirtualAccessory(&flag), SOAP_E_FAULT);  // calls carry no session
}

TEST_F(WebCommandsTest, LogoutEndsTheSession) {
    SignedIn();
    EXPECT_EQ(Host().Logout(), S_OK);
    EXPECT_EQ(Service().Web().Sessions().Count(), 0u);
    // The session was removed by the first call, so the service answers the second with a fault.
    EXPECT_EQ(Host().Logout(), SOAP_E_FAULT);  // UnknownSession
}

TEST_F(WebCommandsTest, KeepAliveRunsAsynchronously) {
    SignedIn();
    Receiver receiver(Receiver::Data::None);
    ASSERT_EQ(Host().IAmAlive(receiver.Target(5)), S_OK);
    ASSERT_EQ(Host().IAmAlive(NotifyTarget{nullptr, 0}), S_OK);  // nobody is told
    // Waits for the pending count as well, since the call without a target leaves no note to wait
    // for. Both calls have ended before the sessions are cleared below.
    ASSERT_TRUE(PumpUntil([&] { return receiver.notes.size() == 1 && Host().GetPendingCount() == 0; }));
    EXPECT_EQ(receiver.notes[0].result, S_OK);
    EXPECT_EQ(receiver.notes[0].cookie, 5);
    Service().Web().Sessions().Clear();
    // Starting the call still returns S_OK; the fault arrives only with the notification. Results
    // of asynchronous commands must be read there.
    ASSERT_EQ(Host().IAmAlive(receiver.Target(6)), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return receiver.notes.size() == 2; }));
    EXPECT_EQ(receiver.notes[1].result, SOAP_E_FAULT);
}

TEST_F(WebCommandsTest, VirtualAccessoryFlagAndAnAnswerOfTheWrongForm) {
    SignedIn();
    ASSERT_TRUE(Service().Web().Store().SetVirtualAccessory("anna", true));
    bool answer = false;
    ASSERT_EQ(Host().HasVirtualAccessory(&answer), S_OK);
    EXPECT_TRUE(answer);
    // "perhaps" is no boolean. The exchange itself succeeds, so the error is SOAP_E_BADANSWER and
    // not a fault, and the output stays false.
    Service().Web().Script().Reply("HasVirtualAccessory", "perhaps", 1);
    answer = false;
    EXPECT_EQ(Host().HasVirtualAccessory(&answer), SOAP_E_BADANSWER);
    EXPECT_FALSE(answer);
}

TEST_F(WebCommandsTest, TheCatalogueTextGoesToTheListReader) {
    WriteCatalogue();
    SignedIn();
    Receiver receiver(Receiver::Data::List);
    ASSERT_EQ(Host().GetAccessoriesAsync("/data/Didi/", receiver.Target(1)), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return receiver.notes.size() == 1; }));
    EXPECT_EQ(receiver.notes[0].result, S_OK);
    ASSERT_EQ(receiver.notes[0].list.size(), 1u);
    EXPECT_EQ(receiver.notes[0].list[0].sysname, "read");
    EXPECT_EQ(g_log.folder, "/data/Didi/");
    // The reader receives the service's own XML, with the catalogue's entry inside an
    // accessory_batch element, along with the folder passed to the call.
    EXPECT_NE(g_log.xml.find(L"<accessory_batch>"), std::wstring::npos);
    EXPECT_NE(g_log.xml.find(L"sysname=\"Hat_red_01\""), std::wstring::npos);

    // Without a reader the command can still be started and is still notified, but with E_NOTIMPL
    // as its result.
    SetAccessoryHandlers(nullptr, nullptr);
    ASSERT_EQ(Host().GetAccessoriesAsync("/data/Didi/", receiver.Target(2)), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return receiver.notes.size() == 2; }));
    EXPECT_EQ(receiver.notes[1].result, E_NOTIMPL);
}

TEST_F(WebCommandsTest, DownloadFetchesNamesAndTheArchive) {
    WriteCatalogue();
    SignedIn();
    CListItem item;
    ASSERT_EQ(Host().DownloadAccessory("/data/Didi/", "Hat_red_01", &item), S_OK);
    EXPECT_EQ(item.name, "Red hat");
    EXPECT_EQ(item.description, "Made of felt");
    // Neither kind nor key is in the catalogue file. The key "Hat" equals the part of "Hat_red_01"
    // before the first underscore.
    EXPECT_EQ(item.kind, 1);
    EXPECT_EQ(item.key, "Hat");
    EXPECT_EQ(item.folder, "/data/Didi/");
    EXPECT_EQ(item.colorIcon, "Hat_red_01_Color50.bmp");  // what the unpacker completed
    const std::string archive = Archive();
    // Compares all 18 bytes, including the zero after "archive", so a transfer that treated the
    // data as a C string would fail here.
    EXPECT_EQ(g_log.archive, std::vector<unsigned char>(archive.begin(), archive.end()));

    // A failed download must not touch the caller's item, so a name set beforehand has to survive
    // the fault.
    CListItem untouched;
    untouched.name = "kept";
    EXPECT_EQ(Host().DownloadAccessory("/data/Didi/", "No_such_01", &untouched), SOAP_E_FAULT);
    EXPECT_EQ(untouched.name, "kept");
}

TEST_F(WebCommandsTest, DownloadWithoutTheOptionalNameMethods) {
    WriteCatalogue();
    // Both methods are removed before SignedIn connects, so the client meets a service that
    // already lacks them. The download must still succeed, with empty name and description.
    Service().Web().Script().Omit("FetchAccessoryDisplayNameBySystemName");
    Service().Web().Script().Omit("FetchAccessoryDescriptionBySystemName");
    SignedIn();
    Receiver receiver(Receiver::Data::None);
    CListItem record;
    record.folder = "/x/";
    record.sysname = "Hat_red_01";
    CComPtr<IClientCommand> command;
    ASSERT_EQ(Host().DownloadAccessoryAsync(record, receiver.Target(3), &command), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return receiver.notes.size() == 1; }));
    EXPECT_EQ(receiver.notes[0].result, S_OK);
    // Data::None stores only the raw pointer, so the item is read in place while `command` still
    // holds its reference.
    const auto* filled = static_cast<const CListItem*>(receiver.notes[0].data);
    EXPECT_TRUE(filled->name.empty());
    EXPECT_TRUE(filled->description.empty());
    EXPECT_EQ(g_log.unpacks, 1);
    EXPECT_EQ(command->GetState(), CommandState::Succeeded);
}

TEST_F(WebCommandsTest, ProgramsAreRecorded) {
    SignedIn();
    EXPECT_EQ(Host().StartProgram("1234:chat.exe"), S_OK);
    EXPECT_EQ(Host().FinishProgram("1234:chat.exe"), S_OK);
    const auto events = Service().Web().Store().ProgramEvents(AccountId());
    // The events are filed under the signed-in account and come back in the order of the calls,
    // with the program text unchanged.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].program, "1234:chat.exe");
    EXPECT_EQ(events[0].event, "start");
    EXPECT_EQ(events[1].event, "finish");
}

TEST_F(WebCommandsTest, AuthorNumberAndItsOptionalMethod) {
    SignedIn();
    std::int32_t author = 0;
    ASSERT_EQ(Host().AddAuthor(&author), S_OK);
    EXPECT_GT(author, 0);
    // Asking twice must give the same number: an account has one author entry, and the second call
    // finds it instead of adding another.
    std::int32_t again = 0;
    ASSERT_EQ(Host().AddAuthor(&again), S_OK);
    EXPECT_EQ(again, author);

    // A new host is needed to connect to the service without AddAuthor. The user changes to bob
    // because SignedIn registers its user and anna is already taken.
    m_host.reset();
    Service().Web().Script().Omit("AddAuthor");
    SignedIn("bob");
    // Starts at 9 so that the 0 is seen to be written. A missing method counts as success with no
    // author number, not as an error.
    std::int32_t none = 9;
    ASSERT_EQ(Host().AddAuthor(&none), S_OK);
    EXPECT_EQ(none, 0);
}

TEST_F(WebCommandsTest, SaveDidiSendsAndReceivesTheServerId) {
    SignedIn();
    std::int32_t author = 0;
    ASSERT_EQ(Host().AddAuthor(&author), S_OK);
    const std::string didi = "<DidiResource><FILES/><ATTRIBUTES/></DidiResource>";
    // The second argument is the server id, and 0 asks for a new document. The service's number is
    // read back from the command and passed to the second save, which raises the revision to 2
    // under the same id.
    CComPtr<CCmdSaveDidi> first = MakeComObject<CCmdSaveDidi>("customDidi", 0, author, didi);
    ASSERT_EQ(Host().Execute(first, nullptr), S_OK);
    const std::int32_t id = first->GetServerId();
    EXPECT_GT(id, 0);
    CComPtr<CCmdSaveDidi> second = MakeComObject<CCmdSaveDidi>("customDidi", id, author, didi);
    ASSERT_EQ(Host().Execute(second, nullptr), S_OK);
    EXPECT_EQ(second->GetServerId(), id);  // the same document, replaced
    EXPECT_EQ(Service().Web().Store().Didi(id)->revision, 2);

    // The text is not XML, so the service refuses it. The command keeps the id 41 it was given
    // instead of losing it or taking 0.
    CComPtr<CCmdSaveDidi> refused = MakeComObject<CCmdSaveDidi>("customDidi", 41, author, "not xml");
    EXPECT_EQ(Host().Execute(refused, nullptr), SOAP_E_FAULT);
    EXPECT_EQ(refused->GetServerId(), 41);
}

TEST_F(WebCommandsTest, TracksDocumentsAndTheirOptionalMethods) {
    SignedIn();
    const CComBSTR xml(LR"(<didi_tracks xmlns="http://dezodu.invalid/didi_tracks.xsd"><track client_id="h1">)"
                       LR"(<attribute name="cml_tag_id_hash" value="h1"/></track></didi_tracks>)");
    Receiver receiver(Receiver::Data::Bstr);
    // Belongs to the receiver's window and not to the host, so the same target still works after
    // the host is replaced below.
    const NotifyTarget target = receiver.Target(2);
    CComPtr<CCmdGetLibraryItemStatus> status = MakeComObject<CCmdGetLibraryItemStatus>(xml);
    // With a target, the result here covers only the start of the command; the reply comes in a
    // notification. The checks below rely on the two notes arriving in the order the commands were
    // started.
    ASSERT_EQ(Host().Execute(status, &target), S_OK);
    CComPtr<CCmdUpdateCmlTracks> update = MakeComObject<CCmdUpdateCmlTracks>(xml);
    ASSERT_EQ(Host().Execute(update, &target), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return receiver.notes.size() == 2; }));
    EXPECT_EQ(receiver.notes[0].result, S_OK);
    EXPECT_FALSE(receiver.notes[0].nullText);
    EXPECT_NE(receiver.notes[0].text.find(L"track_bought"), std::wstring::npos);
    EXPECT_NE(receiver.notes[1].text.find(L"updated"), std::wstring::npos);
    // Both commands leave a document in the store, the status request as well as the update, hence
    // two.
    EXPECT_EQ(Service().Web().Store().TracksDocumentCount(AccountId()), 2);

    m_host.reset();
    Service().Web().Script().Omit("UpdateCmlTracks");
    Service().Web().Script().Omit("GetLibraryItemStatus");
    SignedIn("bob");
    CComPtr<CCmdGetLibraryItemStatus> skipped = MakeComObject<CCmdGetLibraryItemStatus>(xml);
    ASSERT_EQ(Host().Execute(skipped, &target), S_OK);
    CComPtr<CCmdUpdateCmlTracks> skipped2 = MakeComObject<CCmdUpdateCmlTracks>(xml);
    ASSERT_EQ(Host().Execute(skipped2, &target), S_OK);
    // The notes accumulate over both hosts, so the two skipped commands are entries 2 and 3.
    ASSERT_TRUE(PumpUntil([&] { return receiver.notes.size() == 4; }));
    EXPECT_EQ(receiver.notes[2].result, S_OK);
    EXPECT_TRUE(receiver.notes[2].nullText);  // no reply: the data is null
    EXPECT_TRUE(receiver.notes[3].nullText);
    // Counted for bob's own account, so the two documents stored for anna do not matter. With both
    // methods omitted, nothing was sent to be stored.
    EXPECT_EQ(Service().Web().Store().TracksDocumentCount(AccountId("bob")), 0);
}

TEST_F(WebCommandsTest, ASlowAnswerRunsIntoTheTimeOutSetting) {
    // Stored before the host is created and connected, so the short time-out is in place from the
    // first call.
    ASSERT_TRUE(RegSetString(kSoapTimeoutValue, "1"));
    ASSERT_EQ(Host().Connect(), S_OK);
    // The answer would take a minute: the call comes back before it only by giving up.
    Service().Web().Script().Delay("GetNMandVer", std::chrono::minutes(1), 1);
    std::string texts[4] = {"a", "b", "c", "d"};
    EXPECT_EQ(Host().GetMandVer(texts[0], texts[1], texts[2], texts[3]), HRESULT_FROM_WIN32(ERROR_INTERNET_TIMEOUT));
    EXPECT_EQ(Service().Web().Script().DelaysEnded(), 0) << "the call waited for the answer";
    EXPECT_EQ(texts[0], "a");  // a failed call leaves the caller's texts
    EXPECT_EQ(texts[3], "d");
    // The next call works again.
    ASSERT_EQ(Host().GetMandVer(texts[0], texts[1], texts[2], texts[3]), S_OK);
    // The delay was scripted for one call only, so the service now answers at once with its own
    // version.
    EXPECT_EQ(texts[0], "2.87");
}

// A service reached over plain HTTP on another address of this machine is no loopback.
std::string NonLoopbackAddress() {
    // Returns an empty text when the list cannot be read or holds no suitable address; the test
    // below then skips itself.
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {};
    std::string found;
    for (ifaddrs* a = list; a != nullptr && found.empty(); a = a->ifa_next) {
        // An interface can be listed without an address, so the null check must come before the
        // family is read.
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if ((ntohl(in->sin_addr.s_addr) >> 24) == 127) continue;
        char text[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) found = text;
    }
    // `found` holds its own copy of the text, so the list can be released before returning.
    freeifaddrs(list);
    return found;
}

TEST(WebCommandsPlainHttp, CredentialsNeverGoOverPlainHttpToAnotherHost) {
    const std::string address = NonLoopbackAddress();
    if (address.empty()) GTEST_SKIP() << "this machine has no address besides loopback";
    // This test runs without the fixture, because it needs a service bound to a chosen address. It
    // therefore sets up its own folder, service, setting and host.
    testing_support::TempDir dir;
    service::ServiceOptions options;
    options.dataFolder = dir.Path() / "data";
    options.bindAddress = address;
    options.config = service::testing::QuickConfig();
    service::WebService web(options);
    web.Start();
    ASSERT_TRUE(RegSetString(kServerAddressValue, web.BaseUrl().c_str()));
    {
        // The inner scope ends the host before the store is checked and the service is stopped.
        CClientHost host(GetDesktopWindow(), CSoapDispatchDriver::Factory());
        ASSERT_TRUE(PumpUntil([&] { return host.GetExecutorWindow() != nullptr; }));
        ASSERT_EQ(host.Connect(), S_OK);
        std::string texts[4];
        EXPECT_EQ(host.GetMandVer(texts[0], texts[1], texts[2], texts[3]), S_OK);  // no credentials: allowed
        std::int32_t answer = 7;
        // The rule depends on the call and not on the connection: Connect and GetMandVer pass over
        // the same address, while Register and Login, which carry a password, end with
        // E_ACCESSDENIED.
        EXPECT_EQ(host.Register(Form("anna"), &answer), E_ACCESSDENIED);
        EXPECT_EQ(answer, 7);
        EXPECT_EQ(host.Login({"anna", "secret"}), E_ACCESSDENIED);
        host.Shutdown();
    }
    // Looks at the service's side as well: the refused registration left no account there.
    EXPECT_FALSE(web.Store().FindAccount("anna"));
    web.Stop();
}

}  // namespace
