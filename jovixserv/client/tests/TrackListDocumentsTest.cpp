/*
 * Builds tracks documents from fake records and plain values, then parses the XML back into Track
 * values and compares these with the expected lists. Parse also checks element names, namespaces
 * and the exact attributes of each node, so each comparison covers shape as well as content.
 * Escaping is checked on the raw text, because parsing would hide it. The last test feeds a
 * hand-written reply to ReadTrackStatusReply and checks the flags read for each track.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DidiRes/Common/XmlDocumentReader.h"
#include "jovixserv/client/TrackListDocument.h"
#include "jovixserv/client/TrackListDocuments.h"
#include "jovixserv/client/TrackStatusReply.h"
#include "jovixserv/client/tests/FakeRecord.h"
#include "platform/com/ComBSTR.h"

namespace {

using testing_support::FakeRecord;

using Attributes = std::vector<std::pair<std::wstring, std::wstring>>;
struct Track {
    std::wstring clientId;
    Attributes attributes;
    // Compares the attribute vector element by element, so the order of the attributes in the
    // document matters too.
    bool operator==(const Track&) const = default;
};

// Uses EXPECT, so a missing attribute marks the test as failed but still returns, normally with an
// empty text.
std::wstring Attribute(IXMLDOMElement* element, const wchar_t* name) {
    std::wstring value;
    EXPECT_EQ(element->getAttribute(name, &value), S_OK) << name;
    return value;
}

// Probes a fixed list of names and returns those present in probe order, not document order. xmlns
// and _mlns are probed so that a namespace declaration left on a child node, under either
// spelling, breaks the callers' comparison.
std::vector<std::wstring> AttributeNames(IXMLDOMNode* node) {
    std::vector<std::wstring> names;
    CComPtr<IXMLDOMElement> element;
    XmlQuery(node, &element.p);
    for (const wchar_t* name : {L"client_id", L"name", L"value", L"xmlns", L"_mlns"}) {
        std::wstring value;
        if (element->getAttribute(name, &value) == S_OK) names.push_back(name);
    }
    return names;
}

// Copies the list into a vector of smart pointers, so each child keeps its own reference after the
// node list is released.
std::vector<CComPtr<IXMLDOMNode>> Children(IXMLDOMNode* node) {
    CComPtr<IXMLDOMNodeList> list;
    EXPECT_EQ(node->get_childNodes(&list), S_OK);
    LONG count = 0;
    list->get_length(&count);
    std::vector<CComPtr<IXMLDOMNode>> children;
    for (LONG i = 0; i < count; ++i) {
        CComPtr<IXMLDOMNode> child;
        list->get_item(i, &child);
        children.push_back(child);
    }
    return children;
}

// Reads a tracks document back, checking its shape on the way.
std::vector<Track> Parse(const std::wstring& xml) {
    CXmlDocumentReader reader;
    CComPtr<IXMLDOMElement> root;
    EXPECT_EQ(reader.LoadXml(xml.c_str(), &root), S_OK) << platform::WideToUtf8(xml);
    // A failed load has already been reported by the EXPECT above. Returning here avoids
    // dereferencing a null root, and the caller's comparison then sees no tracks.
    if (!root) return {};
    std::wstring name, uri;
    root->get_nodeName(&name);
    root->get_namespaceURI(&uri);
    EXPECT_EQ(name, L"didi_tracks");
    // Only the end of the namespace is compared, so the part before the schema's file name may
    // change without touching these tests.
    EXPECT_TRUE(uri.ends_with(L"/didi_tracks.xsd")) << platform::WideToUtf8(uri);
    std::vector<Track> tracks;
    for (const auto& trackNode : Children(root)) {
        trackNode->get_nodeName(&name);
        trackNode->get_namespaceURI(&uri);
        EXPECT_EQ(name, L"track");
        EXPECT_TRUE(uri.ends_with(L"/didi_tracks.xsd"));
        // The id must be the track's only attribute among the probed names; a repeated xmlns would
        // show up here as a second entry.
        EXPECT_EQ(AttributeNames(trackNode), std::vector<std::wstring>{L"client_id"});
        CComPtr<IXMLDOMElement> track;
        XmlQuery(trackNode.p, &track.p);
        Track read{Attribute(track, L"client_id"), {}};
        for (const auto& attributeNode : Children(trackNode)) {
            attributeNode->get_nodeName(&name);
            EXPECT_EQ(name, L"attribute");
            EXPECT_EQ(AttributeNames(attributeNode), (std::vector<std::wstring>{L"name", L"value"}));
            // An attribute element must be a leaf, with its value held in the XML attribute and
            // not in child text.
            EXPECT_TRUE(Children(attributeNode).empty());
            CComPtr<IXMLDOMElement> attribute;
            XmlQuery(attributeNode.p, &attribute.p);
            read.attributes.emplace_back(Attribute(attribute, L"name"), Attribute(attribute, L"value"));
        }
        tracks.push_back(read);
    }
    return tracks;
}

}  // namespace

TEST(TrackListDocuments, CatalogueUpdateAndStatusRequestFollowTheRecords) {
    FakeRecord first(L"http://musicbrainz.org/track/a&b<c", L"Title _mlns", L"Al\"bum", L"Art'ist");
    FakeRecord second(L"id2", L"", L"", L"");
    IRecord* records[] = {&first, &second};
    std::wstring xml;
    ASSERT_EQ(TrackListDocuments::BuildCatalogueUpdate(records, &xml), S_OK);
    // The id appears twice in the output, as client_id and as cml_tag_id_hash, yet is read from
    // the record only once. The order of the reads is fixed here as well.
    EXPECT_EQ(first.reads, (std::vector<std::wstring>{L"ID", L"Artist", L"Album", L"Title"}));
    // The year is 1900 for both records although the fake supplies none. The second record shows
    // that empty texts still produce their attributes instead of dropping them.
    const std::vector<Track> expected = {
        {L"http://musicbrainz.org/track/a&b<c",
         {{L"cml_didi_artist", L"Art'ist"},
          {L"cml_didi_album", L"Al\"bum"},
          {L"cml_didi_year", L"1900"},
          {L"cml_didi_name", L"Title _mlns"},
          {L"cml_tag_id_hash", L"http://musicbrainz.org/track/a&b<c"}}},
        {L"id2",
         {{L"cml_didi_artist", L""},
          {L"cml_didi_album", L""},
          {L"cml_didi_year", L"1900"},
          {L"cml_didi_name", L""},
          {L"cml_tag_id_hash", L"id2"}}},
    };
    EXPECT_EQ(Parse(xml), expected);
    // Looks at the raw text, since Parse would turn the entities back into & and < and could not
    // show that they were escaped.
    EXPECT_NE(xml.find(L"a&amp;b&lt;c"), std::wstring::npos);
    EXPECT_NE(xml.find(L"Title _mlns"), std::wstring::npos);  // a value keeps its text

    ASSERT_EQ(TrackListDocuments::BuildStatusRequest(records, &xml), S_OK);
    EXPECT_EQ(Parse(xml), (std::vector<Track>{{L"http://musicbrainz.org/track/a&b<c",
                                                {{L"cml_tag_id_hash", L"http://musicbrainz.org/track/a&b<c"}}},
                                               {L"id2", {{L"cml_tag_id_hash", L"id2"}}}}));

    // No records still give a complete document: Parse checks the root's name and namespace before
    // it returns the empty list.
    ASSERT_EQ(TrackListDocuments::BuildCatalogueUpdate({}, &xml), S_OK);
    EXPECT_TRUE(Parse(xml).empty());
}

// The user tool entry has an empty client_id and carries the hash only as an attribute, while the
// track map uses the hash for both. The accessory number 4711 is written as decimal text.
TEST(TrackListDocuments, AddUserToolAndTrackMap) {
    std::wstring xml;
    ASSERT_EQ(TrackListDocuments::BuildAddUserTool(L"hash<1>", &xml), S_OK);
    EXPECT_EQ(Parse(xml), (std::vector<Track>{
                              {L"", {{L"cml_tag_id_hash", L"hash<1>"}, {L"cml_track_operation", L"add_user_tool"}}}}));
    ASSERT_EQ(TrackListDocuments::BuildTrackMap(L"hash", 4711, &xml), S_OK);
    EXPECT_EQ(Parse(xml), (std::vector<Track>{{L"hash",
                                               {{L"cml_tag_id_hash", L"hash"},
                                                {L"accessory_id", L"4711"},
                                                {L"cml_track_operation", L"add_track_map"}}}}));
}

// The id and artist are read first, then the album read fails. Its own HRESULT must come back, and
// the output must keep "unchanged", so no partial document reaches the caller.
TEST(TrackListDocuments, FailingRecordReadEndsTheBuild) {
    FakeRecord record(L"id", L"t", L"a", L"r");
    record.failing = L"Album";
    IRecord* records[] = {&record};
    std::wstring xml = L"unchanged";
    EXPECT_EQ(TrackListDocuments::BuildCatalogueUpdate(records, &xml), E_ACCESSDENIED);
    EXPECT_EQ(xml, L"unchanged");
    EXPECT_EQ(TrackListDocuments::BuildStatusRequest(records, nullptr), E_POINTER);
}

TEST(TrackStatusReply, BoughtAndAuthoredWithoutQueryingByName) {
    // Track a has track_bought nested one level deeper, b has its entries in reverse order and c
    // has none. The lookup must therefore work at any depth and in any order, and must give false
    // for what is absent.
    const wchar_t* reply =
        L"<r xmlns='urn:x'><t client_id='a'><p><q name='track_bought' value='1'/></p>"
        L"<q name='track_author' value=\"x' or '1'='1\"/></t>"
        L"<t client_id='b'><q name='track_author' value='Ann'/><q name='track_bought' value='0'/></t>"
        L"<t client_id='c'/></r>";
    std::vector<TrackStatus> tracks;
    ASSERT_EQ(ReadTrackStatusReply(reply, L"Ann", &tracks), S_OK);
    // The flags are bought, then authored. For "Ann", track a is bought but has another author, b
    // is authored but its bought value is 0, and c has neither.
    EXPECT_EQ(tracks, (std::vector<TrackStatus>{{L"a", true, false}, {L"b", false, true}, {L"c", false, false}}));
    // A name built to widen a query matches only itself.
    ASSERT_EQ(ReadTrackStatusReply(reply, L"x' or '1'='1", &tracks), S_OK);
    // The author value of track a is exactly this text, so only a becomes authored. If the quotes
    // were taken as query syntax, b would match as well.
    EXPECT_EQ(tracks, (std::vector<TrackStatus>{{L"a", true, true}, {L"b", false, false}, {L"c", false, false}}));
    // An empty reply is refused as a bad argument, while text that is present but malformed gives
    // E_FAIL.
    EXPECT_EQ(ReadTrackStatusReply(L"", L"Ann", &tracks), E_INVALIDARG);
    EXPECT_EQ(ReadTrackStatusReply(L"<r", L"Ann", &tracks), E_FAIL);
}
