/*
 * Checks how ReadAccessoryList turns catalogue text into list items. Accessory builds one XML
 * element, and Read wraps a body of such elements in the batch root, widens it and hands it to the
 * reader with a fixed folder. The tests then compare the returned code and the filled vector,
 * covering derived fields, plain fields, skipped elements and input that is empty, null or cut
 * short.
 */
#include <gtest/gtest.h>

#include <string>

#include "jovixserv/client/AccessoryList.h"
#include "platform/com/ComBSTR.h"
#include "platform/kernel/Text.h"

namespace {

// Arguments go into the attributes unescaped, so they must already be valid there. The attributes
// is_basic and cml_hash are not built in; callers supply them through extra.
std::string Accessory(const std::string& sysname, const std::string& type, const std::string& extra = "",
                      const std::string& id = "7", const std::string& score = "42") {
    return "<accessory id=\"" + id + "\" name=\"N\" sysname=\"" + sysname + "\" description=\"D\" score=\"" + score +
           "\" type=\"" + type + "\" " + extra + " tool_votes_cnt=\"3\" interactivity_level=\"2\"/>";
}

HRESULT Read(const std::string& body, std::vector<CListItem>& items) {
    const CComBSTR text(platform::Utf8ToWide("<accessory_batch>" + body + "</accessory_batch>").c_str());
    return ReadAccessoryList(text, "/data/Didi/", items);
}

}  // namespace

// Type 0, the non-numeric type x and a missing type all take kind and key from the sysname. Type 1
// gives kind 7 when is_basic is true, and 6 for false, 0 or maybe. Type 2 gives kind 8:
// Tune-Anna_01 yields key Tune-Anna and author Anna, while Anna_01 has no hyphen and so no author.
TEST(AccessoryListTest, DerivesKindKeyTrackAndAuthor) {
    struct Case {
        std::string element;
        int kind;
        const char* key;
        const char* trackId;
        const char* author;
    } cases[] = {
        {Accessory("x_eJov_y", "0", "is_basic=\"0\" cml_hash=\"\""), 2, "eJov", "", ""},
        {Accessory("x_Music", "0", "is_basic=\"0\" cml_hash=\"\""), 6, "x", "", ""},
        {Accessory("eJov_Music", "0", "is_basic=\"0\" cml_hash=\"\""), 2, "Music", "", ""},
        {Accessory("Tool_a", "1", "is_basic=\"true\" cml_hash=\"\""), 7, "Tool", "", ""},
        {Accessory("Tool_b", "1", "is_basic=\"false\" cml_hash=\"\""), 6, "Tool", "", ""},
        {Accessory("Tool_c", "1", "is_basic=\"0\" cml_hash=\"\""), 6, "Tool", "", ""},
        {Accessory("Tool_d", "1", "is_basic=\"maybe\" cml_hash=\"\""), 6, "Tool", "", ""},
        {Accessory("Tune-Anna_01", "2", "is_basic=\"0\" cml_hash=\"abc\""), 8, "Tune-Anna", "abc", "Anna"},
        {Accessory("Anna_01", "2", "is_basic=\"0\" cml_hash=\"abc\""), 8, "Anna", "abc", ""},
        {Accessory("Hat_eJov", "x", "is_basic=\"0\" cml_hash=\"\""), 2, "eJov", "", ""},
        {"<accessory id=\"1\" name=\"n\" sysname=\"Glasses_1\" description=\"\" score=\"1\" is_basic=\"0\" "
         "cml_hash=\"\" tool_votes_cnt=\"0\" interactivity_level=\"0\"/>",
         1, "Glasses", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        std::vector<CListItem> items;
        ASSERT_EQ(Read(c.element, items), S_OK);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].kind, c.kind);
        EXPECT_EQ(items[0].key, c.key);
        EXPECT_EQ(items[0].trackId, c.trackId);
        EXPECT_EQ(items[0].author, c.author);
        EXPECT_EQ(items[0].folder, "/data/Didi/");
    }
}

TEST(AccessoryListTest, ReadsFieldsAndIcons) {
    std::vector<CListItem> items;
    // Numbers are read from their leading digits: 12ab must give 12, and high, which has none,
    // must give 0 without failing the read.
    ASSERT_EQ(Read(Accessory("Hat_red", "0", "is_basic=\"0\" cml_hash=\"\"", "12ab", "high"), items), S_OK);
    ASSERT_EQ(items.size(), 1u);
    const CListItem& item = items[0];
    EXPECT_EQ(item.id, 12);
    EXPECT_EQ(item.score, 0);
    EXPECT_EQ(item.votes, 3);
    EXPECT_EQ(item.interactivityLevel, 2);
    EXPECT_EQ(item.name, "N");
    EXPECT_EQ(item.description, "D");
    EXPECT_EQ(item.colorIcon, "Hat_red_Color50.bmp");
    EXPECT_EQ(item.grayIcon, "Hat_red_Gray50.bmp");
    EXPECT_EQ(item.animatedIcon, "Hat_red_Color50.gif");
}

TEST(AccessoryListTest, LeavesOutEmptyUnsafeAndUnknownTypes) {
    const std::string rest = "is_basic=\"0\" cml_hash=\"\"";
    std::vector<CListItem> items;
    // An empty sysname, one with a path in it and type 5 are dropped one by one; A_1 and C_1
    // around them stay, in document order.
    ASSERT_EQ(Read(Accessory("A_1", "0", rest) + Accessory("", "0", rest) + Accessory("../evil", "0", rest) +
                       Accessory("B_1", "5", rest) + Accessory("C_1", "0", rest),
                   items),
              S_OK);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].sysname, "A_1");
    EXPECT_EQ(items[1].sysname, "C_1");
}

TEST(AccessoryListTest, EmptyBatchNullAndUnparsableText) {
    // Starts with three items so that an empty result proves the reader clears what the caller
    // passed in.
    std::vector<CListItem> items(3);
    EXPECT_EQ(Read("", items), S_OK);
    EXPECT_TRUE(items.empty());
    EXPECT_EQ(ReadAccessoryList(nullptr, "/d/", items), E_POINTER);
    const CComBSTR broken(L"<accessory_batch><accessory");
    EXPECT_EQ(ReadAccessoryList(broken, "/d/", items), E_UNEXPECTED);
}
