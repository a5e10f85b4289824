// The accessory catalogue, display names, descriptions and archives.
#include <sodium.h>

#include <fstream>

#include "service/XmlDoc.h"
#include "service/tests/ServiceTest.h"

namespace service::testing {
namespace {

// Plays the part of whoever maintains the accessory folder: tests write an index and archives
// beneath the running service's data folder, then ask for them over SOAP. SetUp calls the base
// first, since Dir() and Service() come from it, then makes the folder and logs in; the session is
// kept for the calls that follow. Listing turns the XML batch inside a reply into one map of
// attributes for each accessory, in the order received.
class CatalogueTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        m_folder = Dir() / "data" / "accessories";
        std::filesystem::create_directories(m_folder);
        m_session = Service().SignUpAndLogin("anna");
    }
    void WriteIndex(const std::string& entries) {
        // The temporary stream is closed when this statement ends, so no late write can undo the
        // file time set next.
        std::ofstream(m_folder / "index.xml") << "<accessories>" << entries << "</accessories>";
        // Make the change visible even within one tick of the file clock.
        std::filesystem::last_write_time(m_folder / "index.xml", std::filesystem::file_time_type::clock::now() +
                                                                     std::chrono::seconds(++m_bump));
    }
    void WriteArchive(const std::string& sysname, const std::string& bytes) {
        std::ofstream(m_folder / (sysname + ".zip"), std::ios::binary) << bytes;
    }
    // Uses EXPECT and an early return because the ASSERT macros work only in functions that return
    // void. A reply without a result is parsed as empty text, which gives no document and so an
    // empty list.
    std::vector<std::map<std::string, std::string>> Listing() {
        SoapReply r = Service().Call("FetchAccessoryNamesAndDescriptions", {}, m_session);
        EXPECT_TRUE(r.result) << r.body;
        std::string error;
        auto doc = XmlDoc::Parse(r.result.value_or(""), error);
        EXPECT_TRUE(doc) << error;
        std::vector<std::map<std::string, std::string>> items;
        if (!doc) return items;
        EXPECT_TRUE(XmlDoc::IsElement(doc->Root(), "", "accessory_batch"));
        for (const xmlNode* n = XmlDoc::FirstElementChild(doc->Root()); n; n = XmlDoc::NextElement(n)) {
            EXPECT_TRUE(XmlDoc::IsElement(n, "", "accessory"));
            auto& item = items.emplace_back();
            // Takes whatever attributes are present instead of looking for known names, so a test
            // can also notice one too many by the map's size.
            for (const xmlAttr* a = n->properties; a; a = a->next)
                item[reinterpret_cast<const char*>(a->name)] = *XmlDoc::Attribute(n, reinterpret_cast<const char*>(a->name));
        }
        return items;
    }

    std::filesystem::path m_folder;
    std::string m_session;
    // Grows with each write: the first index is dated one second ahead and the second two, so
    // their times differ even when both are written in the same instant.
    int m_bump = 0;
};

// The folder exists but has no index.xml; that counts as an empty catalogue, not as a fault.
TEST_F(CatalogueTest, NoIndexGivesAnEmptyBatch) { EXPECT_TRUE(Listing().empty()); }

TEST_F(CatalogueTest, ListsTheAccessoriesWhoseArchiveIsThere) {
    // Of the five entries two remain. 8 has no archive, 9 has a name that would lead out of the
    // folder, and 10 repeats the sysname of 7, where the first one wins.
    WriteIndex(R"(<accessory id="7" sysname="Hat_red_01" name="Red &amp; hat" description="A &lt;red&gt; hat"
                  score="5" type="0" is_basic="false" votes="3" interactivity_level="2"/>
                  <accessory id="8" sysname="Gone_x_01" name="No archive"/>
                  <accessory id="9" sysname="../../etc_x_1" name="Bad name"/>
                  <accessory id="10" sysname="Hat_red_01" name="Repeated"/>
                  <accessory id="11" sysname="Tune_Music_2" name="Tune" type="1" is_basic="true"/>)");
    WriteArchive("Hat_red_01", "PK\x05\x06");
    WriteArchive("Tune_Music_2", "PK\x05\x06");
    const auto items = Listing();
    ASSERT_EQ(items.size(), 2u);
    // The names differ between index and reply: votes="3" comes back as tool_votes_cnt, and
    // cml_hash is present but empty although the index has none.
    const std::map<std::string, std::string> hat = {
        {"id", "7"}, {"name", "Red & hat"}, {"sysname", "Hat_red_01"}, {"description", "A <red> hat"},
        {"score", "5"}, {"type", "0"}, {"is_basic", "false"}, {"cml_hash", ""}, {"tool_votes_cnt", "3"},
        {"interactivity_level", "2"}};
    EXPECT_EQ(items[0], hat);
    EXPECT_EQ(items[1].at("sysname"), "Tune_Music_2");
    EXPECT_EQ(items[1].at("type"), "1");
    EXPECT_EQ(items[1].at("is_basic"), "true");
    // Entry 11 gives no description, score, votes or interactivity_level, so the service has to
    // fill these in.
    EXPECT_EQ(items[1].size(), 10u);  // all ten attributes on every accessory
}

TEST_F(CatalogueTest, ServesNamesDescriptionsAndArchiveBytes) {
    std::string bytes("PK\x03\x04", 4);
    // Steps of 7 modulo 256 pass through every byte value, zero included, so a text conversion
    // anywhere on the way would show. With the four bytes in front the archive has 5004.
    for (int i = 0; i < 5000; ++i) bytes.push_back(static_cast<char>(i * 7));
    WriteIndex(R"(<accessory id="1" sysname="Hat_red_01" name="Red hat" description="Made of felt"/>)");
    WriteArchive("Hat_red_01", bytes);
    const Args arg = {{"systemName", "Hat_red_01"}};
    EXPECT_EQ(Service().Call("FetchAccessoryDisplayNameBySystemName", arg, m_session).result, "Red hat");
    EXPECT_EQ(Service().Call("FetchAccessoryDescriptionBySystemName", arg, m_session).result, "Made of felt");
    SoapReply archive = Service().Call("FetchAccessoryBySystemName", arg, m_session);
    ASSERT_TRUE(archive.result) << archive.body;
    // The Base64 text is longer than what it decodes to, 6672 characters for 5004 bytes, so its
    // size is enough room; length then cuts the rest off.
    std::string decoded(archive.result->size(), '\0');
    size_t length = 0;
    // With no characters to ignore and no end pointer, the call fails unless the whole text is
    // plain padded Base64, so line breaks in the reply would be caught.
    ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size(), archive.result->data(),
                                archive.result->size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
              0);
    decoded.resize(length);
    EXPECT_EQ(decoded, bytes);
}

TEST_F(CatalogueTest, UnknownOrUnsafeNamesAreNotFound) {
    WriteIndex(R"(<accessory id="1" sysname="Hat_red_01" name="Red hat"/>)");
    // A real file one level above the accessory folder. Read as paths, "../service" and
    // "Hat_red_01/../../service" with .zip added both lead to it, so a name used unchecked would
    // find something to send.
    std::ofstream(Dir() / "data" / "service.zip") << "not for you";
    for (const char* name : {"Nope_x_1", "../service", "", "Hat_red_01/../../service"}) {
        for (const char* method : {"FetchAccessoryBySystemName", "FetchAccessoryDisplayNameBySystemName"}) {
            SoapReply r = Service().Call(method, {{"systemName", name}}, m_session);
            EXPECT_EQ(r.errorCode, "NotFound") << method << " " << name;
        }
    }
    // Listed but its archive is missing.
    EXPECT_EQ(Service().Call("FetchAccessoryBySystemName", {{"systemName", "Hat_red_01"}}, m_session).errorCode,
              "NotFound");
}

TEST_F(CatalogueTest, PicksUpAChangedIndex) {
    WriteArchive("Hat_red_01", "PK\x05\x06");
    // Both archives are in place from the start, so the two listings can differ only through the
    // index.
    WriteArchive("Hat_blue_01", "PK\x05\x06");
    WriteIndex(R"(<accessory id="1" sysname="Hat_red_01" name="Red hat"/>)");
    ASSERT_EQ(Listing().size(), 1u);
    // The second accessory has no name attribute and must be listed all the same.
    WriteIndex(R"(<accessory id="1" sysname="Hat_red_01" name="Red hat"/><accessory id="2" sysname="Hat_blue_01"/>)");
    const auto items = Listing();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].at("sysname"), "Hat_blue_01");
}

// No index or archive is written here, so a lookup made before the session check would answer
// NotFound instead.
TEST_F(CatalogueTest, CatalogueNeedsASession) {
    EXPECT_EQ(Service().Call("FetchAccessoryNamesAndDescriptions").errorCode, "NoSession");
    EXPECT_EQ(Service().Call("FetchAccessoryBySystemName", {{"systemName", "Hat_red_01"}}, std::string("x")).errorCode,
              "UnknownSession");
}

}  // namespace
}  // namespace service::testing
