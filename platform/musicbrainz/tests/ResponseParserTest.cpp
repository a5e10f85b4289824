/*
 * Feeds generated and hand-written XML to the recording search parser and checks what it takes,
 * skips and refuses. A document that is not a search answer must end in ResponseError, while a
 * recording without a usable id is left out and one without a usable score counts as 0.
 */
#include <gtest/gtest.h>

#include "platform/musicbrainz/ResponseParser.h"
#include "platform/musicbrainz/WebServiceError.h"
#include "platform/musicbrainz/tests/FakeMusicBrainz.h"

using MusicBrainz::ParseRecordingSearch;
using testing_support::FakeMusicBrainz;

namespace {
constexpr const char* kId1 = "0c2a6b9e-1f4c-4a55-9a10-3f0e5b7d2c11";
constexpr const char* kId2 = "8e3d0f77-5b2a-4c1e-b3a8-7d6c5e4f3a21";
}  // namespace

// A prefix is only a local alias for a namespace URI, so the same answer under three prefixes must
// give the same scores.
TEST(ResponseParser, ReadsScoresByNamespaceWhateverThePrefix) {
    for (const char* prefix : {"ns2", "ext", "x"}) {
        const auto results = ParseRecordingSearch(FakeMusicBrainz::Recordings({{kId1, 89}, {kId2, 100}}, prefix));
        ASSERT_EQ(results.size(), 2u) << prefix;
        EXPECT_EQ(results[0]->getTrack()->getId(), std::string("http://musicbrainz.org/track/") + kId1);
        EXPECT_EQ(results[0]->getScore(), 89);
        EXPECT_EQ(results[1]->getScore(), 100);
    }
}

TEST(ResponseParser, ScoreOutsideTheExtensionNamespaceIsNotTaken) {
    // Here ext is bound to another URI and the plain attribute has no namespace, so neither 100
    // counts; the recording itself stays.
    const std::string xml = std::string("<metadata xmlns='http://musicbrainz.org/ns/mmd-2.0#' xmlns:ext='urn:other'>") +
                            "<recording-list><recording id='" + kId1 + "' ext:score='100' score='100'/>" +
                            "</recording-list></metadata>";
    const auto results = ParseRecordingSearch(xml);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->getScore(), 0);
}

TEST(ResponseParser, RejectsWhatIsNoSearchAnswer) {
    const std::string full = FakeMusicBrainz::Recordings({{kId1, 100}});
    // In order: XML cut in the middle, the right root name without its namespace, no bytes at all,
    // and the right namespace with a wrong root name.
    for (const std::string& bad : {full.substr(0, full.size() / 2), std::string("<metadata/>"), std::string(""),
                                   std::string("<other xmlns='http://musicbrainz.org/ns/mmd-2.0#'/>")})
        EXPECT_THROW(ParseRecordingSearch(bad), MusicBrainz::ResponseError) << bad;
}

TEST(ResponseParser, RefusesDocumentTypes) {
    // The entity would expand to a well-formed id, so the document type is the only thing to
    // object to.
    const std::string xml = std::string("<!DOCTYPE m [<!ENTITY e '") + kId2 + "'>]>" +
                            "<metadata xmlns='http://musicbrainz.org/ns/mmd-2.0#'><recording-list>"
                            "<recording id='&e;'/></recording-list></metadata>";
    EXPECT_THROW(ParseRecordingSearch(xml), MusicBrainz::ResponseError);
}

TEST(ResponseParser, LeavesOutIdsThatAreNoUuid) {
    // The first id is a path and the second recording has none. Both carry score 100, so the
    // expected 95 shows that the third one was kept.
    const std::string xml =
        std::string("<metadata xmlns='http://musicbrainz.org/ns/mmd-2.0#' xmlns:s='http://musicbrainz.org/ns/ext#-2.0'>"
                    "<recording-list><recording id='../../etc' s:score='100'/><recording s:score='100'/>"
                    "<recording id='") +
        kId1 + "' s:score='95'/></recording-list></metadata>";
    const auto results = ParseRecordingSearch(xml);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->getScore(), 95);
}

TEST(ResponseParser, UuidForm) {
    EXPECT_TRUE(MusicBrainz::IsMusicBrainzId(kId1));
    EXPECT_TRUE(MusicBrainz::IsMusicBrainzId("0C2A6B9E-1F4C-4A55-9A10-3F0E5B7D2C11"));
    // Each rejected id is one step from a good one: 35 characters instead of 36, an underscore for
    // a hyphen, and a g among the hex digits.
    EXPECT_FALSE(MusicBrainz::IsMusicBrainzId("0c2a6b9e-1f4c-4a55-9a10-3f0e5b7d2c1"));
    EXPECT_FALSE(MusicBrainz::IsMusicBrainzId("0c2a6b9e_1f4c-4a55-9a10-3f0e5b7d2c11"));
    EXPECT_FALSE(MusicBrainz::IsMusicBrainzId("0c2a6b9e-1f4c-4a55-9a10-3f0e5b7d2c1g"));
    EXPECT_FALSE(MusicBrainz::IsMusicBrainzId(".."));
}
