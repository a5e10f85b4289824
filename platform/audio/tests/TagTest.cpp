/*
 * Checks the tag format language on values given in memory, then the same format on tags read back
 * from encoded files, with and without tags in them.
 */
#include "platform/audio/tests/Helpers.h"

#include "platform/audio/TagFormatter.h"

using namespace testing_support;
using platform::audio::TagFormatter;

namespace {
// Trimming inside the %IFV2 test lets a value of spaces alone count as missing.
const char* kFormat =
    "%IFV2(%ITRM(%ARTI),%ICAP(%ITRM(%ARTI)),no artist)$$%IFV2(%ITRM(%TITL),%ICAP(%ITRM(%TITL)),no title)$$"
    "%IFV2(%ITRM(%ALBM),%ITRM(%ALBM),no album)";
}

TEST(TagFormat, Functions) {
    const TagFormatter tags({{"ARTI", "  the  éLAN vital "}, {"TITL", ""}, {"ALBM", " Best Of "}});
    // Only the outer spaces go; the double space inside stays, and the accented letter changes
    // case too.
    EXPECT_EQ(tags.Format(kFormat), "The  Élan Vital$$no title$$Best Of");
    EXPECT_EQ(tags.Format("%IUPC(%ARTI)|%ILWR(%ALBM)|%IFV1(%TITL,x)|%IFV1(%ALBM,y)"),
              "  THE  ÉLAN VITAL | best of ||y");
    // %YEAR has no value and vanishes, while the bare comma and bracket outside a call stay as
    // text.
    EXPECT_EQ(tags.Format("100%% %(a%,b%) %YEAR,)"), "100% (a,b) ,)");
    EXPECT_EQ(tags.Format("%ICAP(%ITRM(%ARTI)"), "The  Élan Vital");  // unclosed call ends at the end
    EXPECT_EQ(TagFormatter({}).Format(kFormat), "no artist$$no title$$no album");
}

// The parameter is the file extension that ends the names given to Make.
class Tags : public AudioTest, public testing::WithParamInterface<const char*> {};

// The three containers carry their tags in their own ways; the reader sees them all.
TEST_P(Tags, ReadFromEachContainer) {
    FileTags tags;
    tags.artist = "  daft   PUNK  ";
    tags.album = " Discovery ";
    const HSTREAM tagged = Make(std::string("tagged") + GetParam(), Tone(0.3, 440, 0.3), tags);
    ASSERT_NE(tagged, 0u);
    EXPECT_STREQ(TAGS_Read(tagged, kFormat), "Daft   Punk$$no title$$Discovery");
    const HSTREAM bare = Make(std::string("bare") + GetParam(), Tone(0.3, 440, 0.3));
    ASSERT_NE(bare, 0u);
    EXPECT_STREQ(TAGS_Read(bare, kFormat), "no artist$$no title$$no album");
    EXPECT_STREQ(TAGS_Read(0, kFormat), "");
}

// Skips the dot, as gtest allows no punctuation in test names: ".mp3" becomes "mp3".
INSTANTIATE_TEST_SUITE_P(Formats, Tags, testing::Values(".mp3", ".ogg", ".m4a"),
                         [](const auto& param) { return std::string(param.param + 1); });
