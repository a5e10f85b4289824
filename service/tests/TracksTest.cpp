// Track documents, status answers, authors, Didi documents and program start and finish.
#include <thread>

#include "service/XmlDoc.h"
#include "service/tests/ServiceTest.h"

namespace service::testing {
namespace {

// The stored document is compared with this text as a whole, so the XML declaration and the
// attribute must survive saving unchanged.
constexpr const char* kDidi =
    "<?xml version=\"1.0\"?><DidiResource><FILES/><ATTRIBUTES><ATTRIBUTE Name=\"Part Count\">4</ATTRIBUTE>"
    "</ATTRIBUTES></DidiResource>";

std::string Tracks(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><didi_tracks xmlns=\"http://dezodu.invalid/didi_tracks.xsd\">" +
           body + "</didi_tracks>";
}

// The tag goes in unescaped, so it must not hold characters special to XML. It serves as both
// client_id and hash, which lets a test look up the answer under the tag it asked for.
std::string StatusRequest(const std::string& tag) {
    return "<track client_id=\"" + tag + "\"><attribute name=\"cml_tag_id_hash\" value=\"" + tag + "\"/></track>";
}

// Tests send requests through the service as anna or bob and then look straight into the store, so
// they check both the answer and what was really kept.
class TracksTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        m_anna = Service().SignUpAndLogin("anna");
        m_bob = Service().SignUpAndLogin("bob");
    }
    // The account must exist, because the lookup result is dereferenced unchecked; SetUp signs up
    // anna and bob.
    int64_t AccountId(const std::string& name) { return Service().Web().Store().FindAccount(name)->id; }

    // The defaults cover the plain case: an author number of 0 is accepted without an AddAuthor
    // call, and a serverId of 0 asks for a new document. Passing a number from AddAuthor makes the
    // service check whose it is.
    SoapReply SaveDidi(const std::string& session, int serverId, int authorId = 0, const std::string& didi = kDidi) {
        return Service().Call("SaveDidi",
                              {{"name", "customDidi"}, {"authorId", std::to_string(authorId)}, {"reserved", "0"},
                               {"serverId", std::to_string(serverId)}, {"didi", didi}},
                              session);
    }
    int SavedId(const SoapReply& r) {
        EXPECT_TRUE(r.result) << r.body;
        EXPECT_EQ(r.outArgs.size(), 1u);
        // The expectations above do not stop the test, so a failed save returns 0 here instead of
        // reading a missing argument. Successful saves have ids above 0.
        if (r.outArgs.empty() || !r.result) return 0;
        EXPECT_EQ(r.outArgs[0].first, "serverId");
        EXPECT_EQ(r.outArgs[0].second, *r.result);
        return std::stoi(r.outArgs[0].second);
    }
    // The client's own reading of a status answer: 3 bought, 2 authored by `user`, 0 otherwise.
    std::map<std::string, int> Status(const std::string& session, const std::string& user, const std::string& body) {
        // The answer is parsed instead of compared as text, so the order of tracks and attributes
        // in it does not matter.
        SoapReply r = Service().Call("GetLibraryItemStatus", {{"tracksXml", Tracks(body)}}, session);
        EXPECT_TRUE(r.result) << r.body;
        std::string error;
        auto doc = XmlDoc::Parse(r.result.value_or(""), error);
        std::map<std::string, int> status;
        if (!doc) return status;
        for (const xmlNode* t = XmlDoc::FirstElementChild(doc->Root()); t; t = XmlDoc::NextElement(t)) {
            // Both flags are gathered over all attributes of the track before deciding, since the
            // two may come in either order.
            bool bought = false, authored = false;
            for (const xmlNode* a = XmlDoc::FirstElementChild(t); a; a = XmlDoc::NextElement(a)) {
                const auto name = XmlDoc::Attribute(a, "name"), value = XmlDoc::Attribute(a, "value");
                bought |= name == "track_bought" && value == "1";
                authored |= name == "track_author" && value == user;
            }
            // Bought outranks authored: a track with both flags reads as 3. An author other than
            // the given user does not count, so such a track reads as 0 unless it was bought.
            status[*XmlDoc::Attribute(t, "client_id")] = bought ? 3 : authored ? 2 : 0;
        }
        return status;
    }

    std::string m_anna, m_bob;
};

TEST_F(TracksTest, CatalogueUpdateStoresTracksAndTheDocument) {
    // The first track carries escaped characters in its id and artist, which must reach the store
    // decoded, as id&1 for instance. The second has nothing but its hash and must be stored all
    // the same.
    const std::string doc = Tracks(
        "<track client_id=\"id&amp;1\"><attribute name=\"cml_didi_artist\" value=\"Ar &lt;t&gt;\"/>"
        "<attribute name=\"cml_didi_album\" value=\"Al\"/><attribute name=\"cml_didi_year\" value=\"1900\"/>"
        "<attribute name=\"cml_didi_name\" value=\"Song\"/><attribute name=\"cml_tag_id_hash\" value=\"id&amp;1\"/>"
        "</track><track client_id=\"t2\"><attribute name=\"cml_tag_id_hash\" value=\"t2\"/></track>");
    SoapReply r = Service().Call("UpdateCmlTracks", {{"tracksXml", doc}}, m_anna);
    ASSERT_TRUE(r.result) << r.body;
    auto track = Service().Web().Store().Track(AccountId("anna"), "id&1");
    ASSERT_TRUE(track);
    EXPECT_EQ(track->artist, "Ar <t>");
    EXPECT_EQ(track->album, "Al");
    EXPECT_EQ(track->year, "1900");
    EXPECT_EQ(track->name, "Song");
    EXPECT_TRUE(Service().Web().Store().Track(AccountId("anna"), "t2"));
    // Tracks belong to the account that sent them, so anna's t2 is unknown for bob.
    EXPECT_FALSE(Service().Web().Store().Track(AccountId("bob"), "t2"));
    // The document is counted once, although it held two tracks.
    EXPECT_EQ(Service().Web().Store().TracksDocumentCount(AccountId("anna")), 1);
}

TEST_F(TracksTest, EmptyDocumentsAreFine) {
    SoapReply update = Service().Call("UpdateCmlTracks", {{"tracksXml", Tracks("")}}, m_anna);
    ASSERT_TRUE(update.result) << update.body;
    EXPECT_TRUE(Status(m_anna, "anna", "").empty());
}

TEST_F(TracksTest, BrokenTracksDocumentsAreRefused) {
    // In order: text that is no XML, a wrong root element, a track without client_id, a track
    // without its hash, a wrong element inside the root, an unknown operation, and an accessory_id
    // that is not a number.
    for (const std::string& doc :
         {std::string("not xml"), std::string("<other/>"), Tracks("<track><attribute name=\"cml_tag_id_hash\" value=\"x\"/></track>"),
          Tracks("<track client_id=\"x\"/>"), Tracks("<song client_id=\"x\"/>"),
          Tracks("<track client_id=\"x\"><attribute name=\"cml_tag_id_hash\" value=\"x\"/>"
                 "<attribute name=\"cml_track_operation\" value=\"drop_table\"/></track>"),
          Tracks("<track client_id=\"x\"><attribute name=\"cml_tag_id_hash\" value=\"x\"/>"
                 "<attribute name=\"cml_track_operation\" value=\"add_track_map\"/>"
                 "<attribute name=\"accessory_id\" value=\"abc\"/></track>")}) {
        SoapReply r = Service().Call("UpdateCmlTracks", {{"tracksXml", doc}}, m_anna);
        EXPECT_EQ(r.errorCode, "BadTracksDocument") << doc;
    }
    // A refused document leaves no trace, not even in the count of received documents.
    EXPECT_EQ(Service().Web().Store().TracksDocumentCount(AccountId("anna")), 0);
}

TEST_F(TracksTest, AuthorNumberIsTheAccountsOwn) {
    SoapReply first = Service().Call("AddAuthor", {}, m_anna);
    ASSERT_TRUE(first.result) << first.body;
    // Asking again gives the same number, so a client may call AddAuthor before every save without
    // piling up authors.
    EXPECT_EQ(Service().Call("AddAuthor", {}, m_anna).result, first.result);
    EXPECT_NE(Service().Call("AddAuthor", {}, m_bob).result, first.result);
}

TEST_F(TracksTest, SaveDidiWritesTheServerIdBack) {
    const int id = SavedId(SaveDidi(m_anna, 0));
    ASSERT_GT(id, 0);
    auto stored = Service().Web().Store().Didi(id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->document, kDidi);
    EXPECT_EQ(stored->name, "customDidi");
    EXPECT_EQ(stored->revision, 1);

    // Saved again by its author: same document, next revision.
    EXPECT_EQ(SavedId(SaveDidi(m_anna, id)), id);
    EXPECT_EQ(Service().Web().Store().Didi(id)->revision, 2);

    // Another account naming that id gets a document of its own.
    const int bobs = SavedId(SaveDidi(m_bob, id));
    EXPECT_NE(bobs, id);
    EXPECT_EQ(Service().Web().Store().Didi(id)->revision, 2);
}

TEST_F(TracksTest, SaveDidiRefusesForeignAuthorsAndNonDidiDocuments) {
    // The number is valid but belongs to bob, so the refusal is about ownership and not about an
    // unknown author.
    const std::string bobsAuthor = *Service().Call("AddAuthor", {}, m_bob).result;
    EXPECT_EQ(SaveDidi(m_anna, 0, std::stoi(bobsAuthor)).errorCode, "NotYours");
    EXPECT_EQ(SaveDidi(m_anna, 0, 0, "<Other/>").errorCode, "BadDidi");
    EXPECT_EQ(SaveDidi(m_anna, 0, 0, "not xml").errorCode, "BadDidi");
    // The root element is right in this case; the document is refused for its DOCTYPE with an
    // entity declaration.
    EXPECT_EQ(SaveDidi(m_anna, 0, 0, "<!DOCTYPE DidiResource [<!ENTITY e \"x\">]><DidiResource>&e;</DidiResource>").errorCode,
              "BadDidi");
    // None of the refused saves left a document behind under id 1.
    EXPECT_FALSE(Service().Web().Store().Didi(1));
}

TEST_F(TracksTest, StatusShowsBoughtAndAuthoredTracks) {
    Service().Call("AddAuthor", {}, m_anna);
    const int id = SavedId(SaveDidi(m_anna, 0));
    // The track map ties song1 to anna's saved document, and that is what makes her the author of
    // song1 in the status answer.
    const std::string map = Tracks("<track client_id=\"song1\"><attribute name=\"cml_tag_id_hash\" value=\"song1\"/>"
                                   "<attribute name=\"accessory_id\" value=\"" + std::to_string(id) + "\"/>"
                                   "<attribute name=\"cml_track_operation\" value=\"add_track_map\"/></track>");
    ASSERT_TRUE(Service().Call("UpdateCmlTracks", {{"tracksXml", map}}, m_anna).result);
    // Purchases are put straight into the store, without a service call. Both accounts buy song2,
    // while song3 stays unknown to either.
    ASSERT_TRUE(Service().Web().Store().AddPurchase("bob", "song2"));
    ASSERT_TRUE(Service().Web().Store().AddPurchase("anna", "song2"));

    const std::string request = StatusRequest("song1") + StatusRequest("song2") + StatusRequest("song3");
    EXPECT_EQ(Status(m_anna, "anna", request), (std::map<std::string, int>{{"song1", 2}, {"song2", 3}, {"song3", 0}}));
    // Bob gets 0 for song1, because he neither bought it nor wrote its document.
    EXPECT_EQ(Status(m_bob, "bob", request), (std::map<std::string, int>{{"song1", 0}, {"song2", 3}, {"song3", 0}}));
    // Bob has sent nothing but the one status request, so this shows that status requests are
    // counted as tracks documents too.
    EXPECT_EQ(Service().Web().Store().TracksDocumentCount(AccountId("bob")), 1);
    const auto stored = Service().Web().Store().LastTracksAnswer(AccountId("bob"), "GetLibraryItemStatus");
    ASSERT_TRUE(stored);
    EXPECT_NE(stored->find("<attribute name=\"track_bought\" value=\"1\"/>"), std::string::npos) << *stored;
}

TEST_F(TracksTest, TrackMapToSomeoneElsesDidiIsRefusedWhole) {
    const int bobs = SavedId(SaveDidi(m_bob, 0));
    // The order of the two tracks matters. The first is valid by itself and the second is refused,
    // so the checks below show that the work for the first is undone as well.
    const std::string doc = Tracks(
        "<track client_id=\"\"><attribute name=\"cml_tag_id_hash\" value=\"song1\"/>"
        "<attribute name=\"cml_track_operation\" value=\"add_user_tool\"/></track>"
        "<track client_id=\"song1\"><attribute name=\"cml_tag_id_hash\" value=\"song1\"/>"
        "<attribute name=\"accessory_id\" value=\"" + std::to_string(bobs) + "\"/>"
        "<attribute name=\"cml_track_operation\" value=\"add_track_map\"/></track>");
    SoapReply r = Service().Call("UpdateCmlTracks", {{"tracksXml", doc}}, m_anna);
    EXPECT_EQ(r.errorCode, "NotYours");
    EXPECT_FALSE(Service().Web().Store().HasUserTool(AccountId("anna"), "song1"));  // rolled back
    EXPECT_TRUE(Service().Web().Store().TrackMaps("song1").empty());
    EXPECT_EQ(Service().Web().Store().TracksDocumentCount(AccountId("anna")), 0);
}

TEST_F(TracksTest, AddUserToolIsStored) {
    // The tool is stored under the hash, h1, since client_id is empty.
    const std::string doc = Tracks("<track client_id=\"\"><attribute name=\"cml_tag_id_hash\" value=\"h1\"/>"
                                   "<attribute name=\"cml_track_operation\" value=\"add_user_tool\"/></track>");
    ASSERT_TRUE(Service().Call("UpdateCmlTracks", {{"tracksXml", doc}}, m_bob).result);
    EXPECT_TRUE(Service().Web().Store().HasUserTool(AccountId("bob"), "h1"));
    EXPECT_FALSE(Service().Web().Store().HasUserTool(AccountId("anna"), "h1"));
}

TEST_F(TracksTest, ProgramStartAndFinishAreRecorded) {
    EXPECT_FALSE(Service().Call("StartProgram", {{"program", "4242:chat.exe"}}, m_anna).IsFault());
    EXPECT_FALSE(Service().Call("FinishProgram", {{"program", "4242:chat.exe"}}, m_anna).IsFault());
    // An empty program name is refused and must not be recorded, which is why exactly two events
    // are expected below.
    EXPECT_EQ(Service().Call("StartProgram", {{"program", ""}}, m_anna).errorCode, "BadRequest");
    const auto events = Service().Web().Store().ProgramEvents(AccountId("anna"));
    // This has to be an ASSERT, because the lines below index the list.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].program, "4242:chat.exe");
    EXPECT_EQ(events[0].event, "start");
    EXPECT_EQ(events[1].event, "finish");
    EXPECT_TRUE(Service().Web().Store().ProgramEvents(AccountId("bob")).empty());
}

TEST_F(TracksTest, ConcurrentCallsAllLand) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                // Odd threads act as anna and even ones as bob. Four threads with 20 starts each
                // make the 80 events expected per account.
                const std::string& session = t % 2 ? m_anna : m_bob;
                EXPECT_FALSE(Service().Call("StartProgram", {{"program", std::to_string(t) + ":" + std::to_string(i)}},
                                            session).IsFault());
                EXPECT_FALSE(Service().Call("IAmAlive", {}, session).IsFault());
            }
        });
    // Joining comes before counting, so that every event is in, and before the vector is
    // destroyed, since destroying a joinable thread ends the program.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(Service().Web().Store().ProgramEvents(AccountId("anna")).size(), 80u);
    EXPECT_EQ(Service().Web().Store().ProgramEvents(AccountId("bob")).size(), 80u);
}

TEST_F(TracksTest, StoredDataOutlivesARestart) {
    const int id = SavedId(SaveDidi(m_anna, 0));
    Restart(QuickConfig());
    EXPECT_EQ(Service().Call("IAmAlive", {}, m_anna).errorCode, "UnknownSession");  // sessions do not
    // The old session is gone, so anna logs in again. That this works shows her account was kept.
    const std::string session = Service().Call("Authenticate", {{"userName", "anna"}, {"password", "secret"}}).result.value_or("");
    ASSERT_FALSE(session.empty());
    // Getting the same id back shows that the service still knows the document as hers.
    EXPECT_EQ(SavedId(SaveDidi(session, id)), id);
}

}  // namespace
}  // namespace service::testing
