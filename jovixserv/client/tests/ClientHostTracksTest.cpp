// The host's tracks-document operations against the local service on an ephemeral port.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "jovixserv/client/ClientHost.h"
#include "jovixserv/client/ClientSettings.h"
#include "jovixserv/client/SoapDispatchDriver.h"
#include "jovixserv/client/TrackStatusReply.h"
#include "jovixserv/client/tests/FakeRecord.h"
#include "jovixserv/common/Settings.h"
#include "platform/soap/Soap.h"
#include "platform/user/tests/TestWindow.h"
#include "service/tests/ServiceTest.h"

using testing_support::FakeRecord;
using testing_support::PumpUntil;
using testing_support::TestWindow;

namespace {

struct Reply {
    HRESULT result;
    int cookie;
    // Tells a null reply from an empty one; text is empty in both cases.
    bool null;
    std::wstring text;
};

// Keeps the BSTR replies of the notifications, freeing them as the receiver must.
class Receiver {
public:
    Receiver()
        : m_window([this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
              if (message != WM_CLIENT_DONE) return DefWindowProcW(hwnd, message, wParam, lParam);
              const auto* n = reinterpret_cast<const CommandNotification*>(wParam);
              Reply reply{n->result, n->cookie, n->data == nullptr, {}};
              if (BSTR text = static_cast<BSTR>(n->data)) {
                  // The length comes from the BSTR itself, so embedded NULs survive, and the copy
                  // is made before the string is freed.
                  reply.text.assign(text, SysStringLen(text));
                  SysFreeString(text);
              }
              replies.push_back(std::move(reply));
              return 0;
          }) {}
    NotifyTarget Target(int cookie) const { return NotifyTarget{m_window.Get(), cookie}; }
    std::vector<Reply> replies;

private:
    TestWindow m_window;
};

class ClientHostTracksTest : public service::testing::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // The address has to be stored before Connect, which is how the host gets to the local
        // service and its changing port.
        ASSERT_TRUE(RegSetString(kServerAddressValue, (Service().Url() + "/").c_str()));
        m_host = std::make_unique<CClientHost>(GetDesktopWindow(), CSoapDispatchDriver::Factory());
        // Connect goes through the worker, so it would fail if it were called before the executor
        // window exists.
        ASSERT_TRUE(PumpUntil([this] { return m_host->GetExecutorWindow() != nullptr; }));
        ASSERT_EQ(m_host->Connect(), S_OK);
        RegistrationInfo info;
        info.texts = {"anna", "secret", "Anna", "Berg", "anna@example.org", "m", "t", "a", "c", "c", "p", "p", "c"};
        // Starts at 7, so that the expected 0 proves the call wrote its answer.
        std::int32_t answer = 7;
        ASSERT_EQ(m_host->Register(info, &answer), S_OK);
        ASSERT_EQ(answer, 0);
        // The later operations work on the logged-in account, and Account() looks up the same one
        // in the store.
        ASSERT_EQ(m_host->Login({"anna", "secret"}), S_OK);
    }
    // The worker is stopped here, before the base part of the fixture is destroyed.
    void TearDown() override { m_host.reset(); }

    CClientHost& Host() { return *m_host; }
    service::Storage& Store() { return Service().Web().Store(); }
    // Dereferences the lookup unchecked, which holds because SetUp registered this account or
    // failed the test.
    std::int64_t Account() { return Store().FindAccount("anna")->id; }
    // Waits for the next reply of `receiver`.
    Reply Next(Receiver& receiver) {
        // Counts from the replies present now: with none it waits for the first, with one for the
        // second. A reply that was already dispatched is not returned as new, so call this before
        // pumping messages by other means.
        const size_t count = receiver.replies.size() + 1;
        EXPECT_TRUE(PumpUntil([&] { return receiver.replies.size() >= count; }));
        // After a time-out with no replies, back() would be undefined, so a failed reply with
        // cookie -1 is returned. If older replies exist, the last of them comes back, and the
        // expectation above has already recorded the failure.
        return receiver.replies.empty() ? Reply{E_FAIL, -1, true, {}} : receiver.replies.back();
    }

    std::unique_ptr<CClientHost> m_host;
};

const std::string kDidi = "<DidiResource><FILES/><ATTRIBUTES/></DidiResource>";

TEST_F(ClientHostTracksTest, UpdateTracksSendsTheCatalogueOfTheRecords) {
    // The ampersand and angle brackets have to be escaped in the tracks document; the store must
    // give them back unchanged.
    FakeRecord first(L"hash-1", L"Song & Dance", L"Album <1>", L"Artist");
    FakeRecord second(L"hash-2", L"Other", L"", L"Someone");
    IRecord* const records[] = {&first, &second};
    Receiver receiver;
    // S_OK here only says that the command was posted. The outcome of the web call arrives in the
    // reply, so both are checked.
    ASSERT_EQ(Host().UpdateTracks(records, receiver.Target(1)), S_OK);
    const Reply reply = Next(receiver);
    EXPECT_EQ(reply.result, S_OK);
    EXPECT_EQ(reply.cookie, 1);
    EXPECT_FALSE(reply.null);

    const auto track = Store().Track(Account(), "hash-1");
    ASSERT_TRUE(track.has_value());
    EXPECT_EQ(track->operation, service::TrackOperation::Update);
    EXPECT_EQ(track->clientId, "hash-1");
    EXPECT_EQ(track->name, "Song & Dance");
    EXPECT_EQ(track->album, "Album <1>");
    EXPECT_EQ(track->artist, "Artist");
    // None of the constructor arguments above is a year, yet 1900 must be stored.
    EXPECT_EQ(track->year, "1900");
    ASSERT_TRUE(Store().Track(Account(), "hash-2").has_value());
    EXPECT_EQ(Store().Track(Account(), "hash-2")->artist, "Someone");
}

TEST_F(ClientHostTracksTest, StatusReplyTellsBoughtAndAuthoredTracks) {
    // Sets up one track of each sort: hash-1 is bought, hash-2 is authored by publishing a map for
    // it, and hash-3 has neither.
    ASSERT_TRUE(Store().AddPurchase("anna", "hash-1"));
    std::int32_t author = 0;
    ASSERT_EQ(Host().AddAuthor(&author), S_OK);
    std::int32_t serverId = 0;
    ASSERT_EQ(Host().SaveTrackMap(CComBSTR(L"hash-2"), 0, author, kDidi, &serverId), S_OK);

    // The texts are empty because the ids alone decide the status.
    FakeRecord first(L"hash-1", L"", L"", L"");
    FakeRecord second(L"hash-2", L"", L"", L"");
    FakeRecord third(L"hash-3", L"", L"", L"");
    IRecord* const records[] = {&first, &second, &third};
    Receiver receiver;
    ASSERT_EQ(Host().GetLibraryItemStatus(records, receiver.Target(2)), S_OK);
    const Reply reply = Next(receiver);
    ASSERT_EQ(reply.result, S_OK);
    EXPECT_EQ(reply.cookie, 2);
    ASSERT_FALSE(reply.null);

    std::vector<TrackStatus> tracks;
    // The reader is also given the user's name, and turns the reply into one entry per track. The
    // flags are bought, then authored, so hash-1 gives true, false.
    ASSERT_EQ(ReadTrackStatusReply(reply.text.c_str(), L"anna", &tracks), S_OK);
    const std::vector<TrackStatus> expected = {
        {L"hash-1", true, false}, {L"hash-2", false, true}, {L"hash-3", false, false}};
    EXPECT_EQ(tracks, expected);
    // A status request is no catalogue update: nothing was stored about hash-3.
    EXPECT_FALSE(Store().Track(Account(), "hash-3").has_value());
}

TEST_F(ClientHostTracksTest, AddUserToolMarksTheTrack) {
    Receiver receiver;
    ASSERT_EQ(Host().AddUserTool(CComBSTR(L"hash-9"), receiver.Target(3)), S_OK);
    const Reply reply = Next(receiver);
    EXPECT_EQ(reply.result, S_OK);
    EXPECT_EQ(reply.cookie, 3);
    // Checked in the store as well, since the reply alone would not show that the tool was
    // recorded for this account and track.
    EXPECT_TRUE(Store().HasUserTool(Account(), "hash-9"));
}

TEST_F(ClientHostTracksTest, SaveTrackMapPublishesAndMapsTheTrack) {
    std::int32_t author = 0;
    ASSERT_EQ(Host().AddAuthor(&author), S_OK);
    // Starts negative, so the check for a value above 0 can pass only if the call wrote the new
    // id.
    std::int32_t serverId = -5;
    // Id 0 asks for a new document. The call saves the document first and then maps the track to
    // the id that the service returned.
    ASSERT_EQ(Host().SaveTrackMap(CComBSTR(L"hash-1"), 0, author, kDidi, &serverId), S_OK);
    ASSERT_GT(serverId, 0);
    EXPECT_EQ(Store().Didi(serverId)->document, kDidi);
    EXPECT_EQ(Store().Didi(serverId)->name, "customDidi");
    EXPECT_EQ(Store().TrackMaps("hash-1"), std::vector<std::int64_t>{serverId});

    // Publishing again replaces the same document and keeps the one map.
    std::int32_t again = 0;
    // Passing the id from the first call makes this a replacement: the id stays the same, the
    // revision goes to 2, and the map list still holds one entry.
    ASSERT_EQ(Host().SaveTrackMap(CComBSTR(L"hash-1"), serverId, author, kDidi, &again), S_OK);
    EXPECT_EQ(again, serverId);
    EXPECT_EQ(Store().Didi(serverId)->revision, 2);
    EXPECT_EQ(Store().TrackMaps("hash-1"), std::vector<std::int64_t>{serverId});
}

TEST_F(ClientHostTracksTest, SaveTrackMapWhoseSaveFailsSendsNoTracks) {
    std::int32_t serverId = 41;
    const std::int64_t before = Store().TracksDocumentCount(Account());
    // The save faults, so the second step, sending the tracks document, must not start. The
    // unchanged document count and the empty map list show this, and serverId keeps its 41.
    EXPECT_EQ(Host().SaveTrackMap(CComBSTR(L"hash-1"), 41, 0, "not xml", &serverId), SOAP_E_FAULT);
    EXPECT_EQ(serverId, 41);
    EXPECT_EQ(Store().TracksDocumentCount(Account()), before);
    EXPECT_TRUE(Store().TrackMaps("hash-1").empty());
}

TEST_F(ClientHostTracksTest, ARecordThatCannotBeReadPostsNothing) {
    FakeRecord good(L"hash-1", L"t", L"a", L"r");
    FakeRecord bad(L"hash-2", L"t", L"a", L"r");
    // The first record is readable and the second fails at its album, so the error comes when part
    // of the catalogue has already been gathered. The whole operation must be dropped, not sent
    // with one track.
    bad.failing = L"Album";
    IRecord* const records[] = {&good, &bad};
    Receiver receiver;
    const std::int64_t before = Store().TracksDocumentCount(Account());
    EXPECT_EQ(Host().UpdateTracks(records, receiver.Target(1)), E_ACCESSDENIED);
    // The status request is made to fail at the id, the field it needs from each record.
    bad.failing = L"ID";
    EXPECT_EQ(Host().GetLibraryItemStatus(records, receiver.Target(2)), E_ACCESSDENIED);
    EXPECT_EQ(Host().GetPendingCount(), 0u);
    // A later command's notification is the first one to arrive.
    ASSERT_EQ(Host().AddUserTool(CComBSTR(L"hash-1"), receiver.Target(3)), S_OK);
    EXPECT_EQ(Next(receiver).cookie, 3);
    EXPECT_EQ(receiver.replies.size(), 1u);
    // The one added document belongs to AddUserTool; neither failed operation sent one.
    EXPECT_EQ(Store().TracksDocumentCount(Account()), before + 1);
}

}  // namespace
