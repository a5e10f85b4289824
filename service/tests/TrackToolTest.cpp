// A published track is offered as a music tool to the users who have the track.
#include <sodium.h>
#include <zip.h>

#include <fstream>

#include "service/XmlDoc.h"
#include "service/tests/ServiceTest.h"

namespace service::testing {
namespace {

constexpr const char* kDidi = "<DidiResource><FILES/><ATTRIBUTES/></DidiResource>";

std::string Tracks(const std::string& body) {
    return "<didi_tracks xmlns=\"http://dezodu.invalid/didi_tracks.xsd\">" + body + "</didi_tracks>";
}

std::string Decode(const std::string& base64) {
    // Base64 turns four characters into at most three bytes, so a buffer as long as the input is
    // big enough. SGk= is four characters and decodes to two bytes; the resize below drops the
    // unused tail.
    std::string out(base64.size(), '\0');
    size_t length = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), base64.data(), base64.size(), nullptr,
                      &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
    out.resize(length);
    return out;
}

// Entry names and contents of a zip archive in memory, in archive order.
std::vector<std::pair<std::string, std::string>> Unzip(const std::string& bytes) {
    std::vector<std::pair<std::string, std::string>> entries;
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the buffer with the caller: libzip does not free it, so bytes must stay alive
    // until the archive is closed.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    EXPECT_TRUE(archive) << zip_error_strerror(&error);
    zip_error_fini(&error);
    if (!archive) {
        // A failed open leaves the source with the caller, so it is freed here. After a successful
        // open the archive owns it and zip_close releases it.
        zip_source_free(source);
        return entries;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(archive, i, 0, &st);
        std::string data(st.size, '\0');
        zip_file_t* file = zip_fopen_index(archive, i, 0);
        if (file) {
            zip_fread(file, data.data(), data.size());
            zip_fclose(file);
        }
        entries.emplace_back(st.name, data);
    }
    zip_close(archive);
    return entries;
}

// Three accounts play fixed roles: anna publishes, bob adds the tool to his own account, and carol
// has no link to the track.
class TrackToolTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        m_anna = Service().SignUpAndLogin("anna");
        m_bob = Service().SignUpAndLogin("bob");
        m_carol = Service().SignUpAndLogin("carol");
    }
    // Anna's publish, as the client does it: author, SaveDidi, then the track map.
    int Publish(int serverId) {
        // The author number comes first because SaveDidi takes it, and the track map needs the id
        // SaveDidi hands back. A serverId of 0 asks for a new document; the id of an earlier one
        // asks for its next revision.
        const std::string author = *Service().Call("AddAuthor", {}, m_anna).result;
        SoapReply saved = Service().Call("SaveDidi", {{"name", "customDidi"}, {"authorId", author}, {"reserved", "0"},
                                                      {"serverId", std::to_string(serverId)}, {"didi", kDidi}},
                                         m_anna);
        // The first out argument carries the document's id. If the call gave none, at() throws and
        // the test ends before a map is sent.
        const int id = std::stoi(saved.outArgs.at(0).second);
        const std::string map = Tracks("<track client_id=\"song1\"><attribute name=\"cml_tag_id_hash\" value=\"song1\"/>"
                                       "<attribute name=\"accessory_id\" value=\"" + std::to_string(id) + "\"/>"
                                       "<attribute name=\"cml_track_operation\" value=\"add_track_map\"/></track>");
        EXPECT_TRUE(Service().Call("UpdateCmlTracks", {{"tracksXml", map}}, m_anna).result);
        return id;
    }
    void AddUserTool(const std::string& session) {
        // The track is named by its hash alone; client_id stays empty.
        const std::string doc = Tracks("<track client_id=\"\"><attribute name=\"cml_tag_id_hash\" value=\"song1\"/>"
                                       "<attribute name=\"cml_track_operation\" value=\"add_user_tool\"/></track>");
        EXPECT_TRUE(Service().Call("UpdateCmlTracks", {{"tracksXml", doc}}, session).result);
    }
    std::vector<std::map<std::string, std::string>> TrackTools(const std::string& session) {
        SoapReply r = Service().Call("FetchAccessoryNamesAndDescriptions", {}, session);
        std::string error;
        auto doc = XmlDoc::Parse(r.result.value_or(""), error);
        std::vector<std::map<std::string, std::string>> tools;
        if (!doc) return tools;
        for (const xmlNode* n = XmlDoc::FirstElementChild(doc->Root()); n; n = XmlDoc::NextElement(n)) {
            // Entries of another type are skipped, so ordinary accessories in the answer cannot
            // disturb the exact comparisons in the tests.
            if (XmlDoc::Attribute(n, "type") != "2") continue;
            auto& tool = tools.emplace_back();
            // An absent attribute is recorded as a marker, so that it cannot pass for one that is
            // present but empty.
            for (const char* a : {"id", "name", "sysname", "description", "cml_hash", "is_basic"})
                tool[a] = XmlDoc::Attribute(n, a).value_or("<missing>");
        }
        return tools;
    }

    std::string m_anna, m_bob, m_carol;
};

TEST_F(TrackToolTest, UsersWithTheTrackGetThePublishedTool) {
    const std::string songs = Tracks(
        "<track client_id=\"song1\"><attribute name=\"cml_didi_artist\" value=\"A\"/><attribute name=\"cml_didi_album\" "
        "value=\"B\"/><attribute name=\"cml_didi_year\" value=\"1900\"/><attribute name=\"cml_didi_name\" "
        "value=\"Song One\"/><attribute name=\"cml_tag_id_hash\" value=\"song1\"/></track>");
    // The tool's expected display name, Song One, is the cml_didi_name value sent in here by the
    // author.
    Service().Call("UpdateCmlTracks", {{"tracksXml", songs}}, m_anna);
    const int id = Publish(0);
    AddUserTool(m_bob);

    // The system name joins the document id, the author's account name and the revision in six
    // digits. With id 1 the first revision is Didi_Track1-anna_000001.
    const std::string sysname = "Didi_Track" + std::to_string(id) + "-anna_000001";
    const std::map<std::string, std::string> expected = {{"id", std::to_string(id)}, {"name", "Song One"},
                                                         {"sysname", sysname},      {"description", "Loops by anna"},
                                                         {"cml_hash", "song1"},     {"is_basic", "false"}};
    EXPECT_EQ(TrackTools(m_bob), std::vector{expected});
    EXPECT_EQ(TrackTools(m_anna), std::vector{expected});  // the author has it too
    // Carol neither wrote nor added the tool, so it is absent from her list, and asking for it by
    // its exact name gives NotFound.
    EXPECT_TRUE(TrackTools(m_carol).empty());
    EXPECT_EQ(Service().Call("FetchAccessoryBySystemName", {{"systemName", sysname}}, m_carol).errorCode, "NotFound");
    EXPECT_EQ(Service().Call("FetchAccessoryDisplayNameBySystemName", {{"systemName", sysname}}, m_bob).result,
              "Song One");
}

TEST_F(TrackToolTest, ArchiveHoldsTheFolderTheDocumentAndTheTemplate) {
    const auto templ = Dir() / "data" / "accessories" / "track_tool";
    std::filesystem::create_directories(templ);
    std::ofstream(templ / "track_tool_Color50.bmp") << "BMcolour";
    std::ofstream(templ / "readme.txt") << "hello";
    const int id = Publish(0);
    AddUserTool(m_bob);
    const std::string sysname = "Didi_Track" + std::to_string(id) + "-anna_000001";
    SoapReply r = Service().Call("FetchAccessoryBySystemName", {{"systemName", sysname}}, m_bob);
    ASSERT_TRUE(r.result) << r.body;
    // Vectors compare in order, so the sequence of entries is checked too. The template's file
    // prefix track_tool becomes the system name, while readme.txt, which lacks the prefix, keeps
    // its name.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {sysname + "/", ""},
        {sysname + "/didi.xml", kDidi},
        {sysname + "/readme.txt", "hello"},
        {sysname + "/" + sysname + "_Color50.bmp", "BMcolour"}};
    EXPECT_EQ(Unzip(Decode(*r.result)), expected);
}

TEST_F(TrackToolTest, ANewRevisionRenamesTheTool) {
    const int id = Publish(0);
    AddUserTool(m_bob);
    EXPECT_EQ(Publish(id), id);
    const std::string current = "Didi_Track" + std::to_string(id) + "-anna_000002";
    ASSERT_EQ(TrackTools(m_bob).size(), 1u);
    // Bob's user tool entry is not sent again: it leads to the new revision by itself, and the old
    // revision's name stops resolving.
    EXPECT_EQ(TrackTools(m_bob)[0].at("sysname"), current);
    const std::string old = "Didi_Track" + std::to_string(id) + "-anna_000001";
    EXPECT_EQ(Service().Call("FetchAccessoryBySystemName", {{"systemName", old}}, m_bob).errorCode, "NotFound");
    EXPECT_TRUE(Service().Call("FetchAccessoryBySystemName", {{"systemName", current}}, m_bob).result);
}

TEST_F(TrackToolTest, IndexCannotClaimTrackToolNames) {
    const auto folder = Dir() / "data" / "accessories";
    std::filesystem::create_directories(folder);
    // The entry has the shape of a track tool name and the archive beside it exists, so NotFound
    // is due to the name and not to a missing file.
    std::ofstream(folder / "index.xml") << "<accessories><accessory id=\"1\" sysname=\"Didi_Track1-x_000001\"/></accessories>";
    std::ofstream(folder / "Didi_Track1-x_000001.zip") << "PK";
    EXPECT_EQ(Service().Call("FetchAccessoryBySystemName", {{"systemName", "Didi_Track1-x_000001"}}, m_bob).errorCode,
              "NotFound");
}

}  // namespace
}  // namespace service::testing
