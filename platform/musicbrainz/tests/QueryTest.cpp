/*
 * Runs the search client against a fake service on loopback: a TrackFilter becomes search text, a
 * Query sends it through a WebService, and the results or errors are checked. Tests that need a
 * server build their own fake, so answer tables and recorded requests are not shared between them.
 * An answer is looked up by the exact decoded search text, so a mistake in escaping or encoding
 * gets the default empty answer instead of the prepared one.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/musicbrainz/MusicBrainz.h"
#include "platform/musicbrainz/tests/FakeMusicBrainz.h"

using namespace MusicBrainz;
using testing_support::FakeMusicBrainz;

namespace {
constexpr const char* kId = "0c2a6b9e-1f4c-4a55-9a10-3f0e5b7d2c11";
}

TEST(TrackFilter, SearchTextLeavesOutEmptyClausesAndEscapes) {
    struct Case {
        const char *artist, *title, *release, *expected;
    };
    // A quote or backslash inside a value gets a backslash in front, so the title back\slash is
    // searched as back\\slash. With no field set the text is empty, not a lone AND.
    const Case cases[] = {
        {"A", "T", "R", "artist:\"A\" AND recording:\"T\" AND release:\"R\""},
        {"", "T", "", "recording:\"T\""},
        {"A", "", "R", "artist:\"A\" AND release:\"R\""},
        {"Say \"Hi\"", "back\\slash", "", "artist:\"Say \\\"Hi\\\"\" AND recording:\"back\\\\slash\""},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        TrackFilter filter;
        filter.artistName(c.artist).title(c.title).releaseTitle(c.release);
        EXPECT_EQ(filter.BuildSearchQuery(), c.expected);
    }
}

TEST(Query, SendsTheSearchAndReadsTheAnswer) {
    FakeMusicBrainz fake;
    // The characters &, ? and # have a meaning in URLs and Ü takes two bytes in UTF-8, so this key
    // only matches when the client percent-encodes the whole search text.
    fake.Set("artist:\"Band & Co\" AND recording:\"Ünïcode? #1\"",
             {200, FakeMusicBrainz::Recordings({{kId, 97}}), {}, false, 0});
    WebService service(fake.Address());
    Query query(&service);
    TrackFilter filter;
    filter.limit(1).artistName("Band & Co").title("Ünïcode? #1");
    const TrackResultList results = query.getTracks(&filter);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->getScore(), 97);
    EXPECT_EQ(results[0]->getTrack()->getId(), std::string(kTrackIdPrefix) + kId);
    ASSERT_EQ(fake.UserAgents().size(), 1u);
    EXPECT_NE(fake.UserAgents()[0].find("Dezodu/"), std::string::npos);
}

TEST(Query, EmptyFilterSendsNothing) {
    FakeMusicBrainz fake;
    WebService service(fake.Address());
    TrackFilter filter;
    EXPECT_TRUE(Query(&service).getTracks(&filter).empty());
    EXPECT_TRUE(fake.Queries().empty());
}

TEST(Query, FailuresAreWebServiceErrorsThatTellPermanentFromPassing) {
    FakeMusicBrainz fake;
    const std::string body = FakeMusicBrainz::Recordings({{kId, 100}});
    struct Case {
        FakeMusicBrainz::Answer answer;
        long status;
        bool permanent;
    };
    // The 4xx answers are permanent, while 503 and a broken transfer may pass. The cut answer
    // announces 200 but is reported with status 0, because no complete answer arrived.
    const Case cases[] = {
        {{404, "", {}, false, 0}, 404, true},
        {{400, "", {}, false, 0}, 400, true},
        {{503, "", {}, false, 0}, 503, false},
        {{200, body, {}, true, 0}, 0, false},  // cut off
    };
    WebService service(fake.Address());
    for (const Case& c : cases) {
        fake.Set("recording:\"x\"", c.answer);
        TrackFilter filter;
        filter.title("x");
        try {
            Query(&service).getTracks(&filter);
            // A call that returns normally would skip the checks in the handler, so it has to be
            // failed here.
            ADD_FAILURE() << "no error for status " << c.status;
        } catch (const WebServiceError& e) {
            EXPECT_EQ(e.HttpStatus(), c.status);
            EXPECT_EQ(e.IsPermanent(), c.permanent);
        }
    }
}

TEST(Query, CancelStopsARequestInProgress) {
    FakeMusicBrainz fake;
    // The answer would take a minute; only a cancelled request comes back before it.
    fake.SetDefault({200, FakeMusicBrainz::Recordings({}), std::chrono::minutes(1), false, 0});
    // Declared before the service, which holds a pointer to it, so that it is destroyed after the
    // service.
    std::atomic<bool> cancel{false};
    WebService service(fake.Address());
    service.SetCancelFlag(&cancel);
    std::thread stopper([&] {
        // Cancels once the request is at the service (the limit only guards against a hang).
        for (int i = 0; i < 3000 && fake.DelaysWaiting() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Also reached when the wait runs out after 3000 rounds of 10 ms, about 30 seconds.
        cancel = true;
    });
    TrackFilter filter;
    filter.title("slow");
    EXPECT_THROW(Query(&service).getTracks(&filter), RequestCancelled);
    // Joined before the locals that the thread refers to go away; destroying a std::thread that is
    // still joinable would end the program.
    stopper.join();
    EXPECT_EQ(fake.DelaysEnded(), 0) << "the request came back before the service answered";
}

TEST(Query, PlainHttpOnlyForLoopback) {
    WebService remote("http://musicbrainz.org");
    EXPECT_FALSE(remote.IsLoopback());
    try {
        remote.Get("/ws/2/recording/?query=x");
        ADD_FAILURE() << "plain http to a remote host was sent";
    } catch (const WebServiceError& e) {
        EXPECT_TRUE(e.IsPermanent());
    }
    EXPECT_TRUE(WebService("http://127.0.0.1:8080").IsLoopback());
    EXPECT_TRUE(WebService("http://localhost:8080/").IsLoopback());
}
