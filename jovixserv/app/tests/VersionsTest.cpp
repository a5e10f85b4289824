// Versions compare by their dotted components as numbers; the stored version decides the
// purge, the service's versions the update offers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jovixserv/app/Versions.h"

TEST(Versions, CompareNumericallyByComponents) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const std::vector<Case> cases = {
        {"2.100", "2.87", 1},  // byte-wise "2.100" sorts before "2.87"
        {"10.0", "2.87", 1},   // and "10.0" before "2.87"
        {"2.9", "2.87", -1},   // minor 9 comes before minor 87: 2.9 is older, not newer
        {"3.0", "2.78", 1},   {"2.5", "2.78", -1}, {"2.78", "2.78", 0}, {"2.87", "2.87.0", 0},
        {"2.87.1", "2.87", 1}, {"", "2.78", -1},   {"2.087", "2.87", 0}, {"2.87beta", "2.87", 0},
        {"99999999999999999999999.1", "2.87", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const int result = CompareVersions(c.a, c.b);
        EXPECT_EQ((result > 0) - (result < 0), c.sign);
        const int reverse = CompareVersions(c.b, c.a);
        EXPECT_EQ((reverse > 0) - (reverse < 0), -c.sign);
    }
}

TEST(Versions, StoredVersionDecidesThePurge) {
    struct Case {
        const char* stored;
        bool current;
    };
    // "2.9" is older than "2.78" (minor 9 before minor 78), although it sorts after it
    // byte by byte: its data is purged.
    for (const Case& c : std::vector<Case>{{"", false}, {"2.5", false}, {"2.77", false}, {"2.9", false},
                                           {"2.78", true}, {"2.87", true}, {"3.0", true}, {"2.100", true},
                                           {"10.0", true}}) {
        EXPECT_EQ(IsStoredVersionCurrent(c.stored), c.current) << c.stored;
    }
}

TEST(Versions, UpdateOffers) {
    struct Case {
        const char* mandatory;
        const char* optional;
        UpdateOffer offer;
    };
    const std::vector<Case> cases = {
        {"2.87", "2.87", UpdateOffer::None},       {"2.88", "2.87", UpdateOffer::Mandatory},
        {"2.100", "2.87", UpdateOffer::Mandatory}, {"2.9", "2.87", UpdateOffer::None},  // 2.9 is older
        {"2.87", "2.100", UpdateOffer::Optional},  {"2.87", "2.9", UpdateOffer::None},
        {"3.0", "3.1", UpdateOffer::Mandatory},    {"", "", UpdateOffer::None},
        {"2.5", "2.88", UpdateOffer::Optional},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecideUpdate(c.mandatory, c.optional), c.offer) << c.mandatory << " / " << c.optional;
    }
}
