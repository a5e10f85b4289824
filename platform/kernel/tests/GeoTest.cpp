// The country list for sign-up over Debian's iso-codes list, and the user's country from the locale.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/kernel/CountryList.h"
#include "platform/kernel/Geo.h"
#include "platform/kernel/HResult.h"
#include "platform/kernel/LastError.h"
#include "platform/kernel/Text.h"
#include "testing/TempDir.h"

namespace {

// A failed call becomes "<failed>", so a comparison with the expected text shows it plainly and it
// cannot pass for an empty name.
std::string Info(GEOID id, GEOTYPE type) {
    char text[128] = {};
    return GetGeoInfoA(id, type, text, sizeof text, 0) > 0 ? std::string(text) : std::string("<failed>");
}

// The enumeration callback gets an id and no context argument, so its results and its limit have
// to live in globals. Tests that use Collect directly must set both first.
std::vector<GEOID> g_enumerated;
int g_stopAfter = -1;

// A negative limit means no limit. With a limit of 3 the calls return true, true and then false,
// so the third id is still recorded before the enumeration stops.
BOOL CALLBACK Collect(GEOID id) {
    g_enumerated.push_back(id);
    return g_stopAfter < 0 || static_cast<int>(g_enumerated.size()) < g_stopAfter;
}

// Resets both globals, so a limit or ids left by an earlier test have no effect.
std::vector<GEOID> Enumerate() {
    g_enumerated.clear();
    g_stopAfter = -1;
    EXPECT_TRUE(EnumSystemGeoID(GEOCLASS_NATION, 0, Collect));
    return g_enumerated;
}

}  // namespace

TEST(Geo, NationsOfTheIsoCodesListByNumericCode) {
    struct Case {
        GEOID id;
        const char* iso2;
        const char* iso3;
        const char* friendly;
        const char* official;
        const char* number;
    };
    const Case cases[] = {
        {40, "AT", "AUT", "Austria", "Republic of Austria", "040"},
        {276, "DE", "DEU", "Germany", "Federal Republic of Germany", "276"},
        {68, "BO", "BOL", "Bolivia", "Plurinational State of Bolivia",
         "068"},  // the common name is the friendly one
        {248, "AX", "ALA", "\xc3\x85land Islands", "\xc3\x85land Islands",
         "248"},  // no official name: the name
        {384, "CI", "CIV", "C\xc3\xb4te d'Ivoire", "Republic of C\xc3\xb4te d'Ivoire", "384"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iso2);
        EXPECT_EQ(Info(c.id, GEO_ISO2), c.iso2);
        EXPECT_EQ(Info(c.id, GEO_ISO3), c.iso3);
        EXPECT_EQ(Info(c.id, GEO_FRIENDLYNAME), c.friendly);
        EXPECT_EQ(Info(c.id, GEO_OFFICIALNAME), c.official);
        // The UN number keeps its three digits, "040" for Austria, while GEO_NATION below gives
        // the plain id, "40".
        EXPECT_EQ(Info(c.id, GEO_ISO_UN_NUMBER), c.number);
        EXPECT_EQ(Info(c.id, GEO_NATION), std::to_string(c.id));
    }
}

TEST(Geo, EnumeratesEveryNationOnceInAlphabeticalOrder) {
    const auto ids = Enumerate();
    // A lower bound, because the installed list may gain entries.
    EXPECT_GE(ids.size(), 249u);
    EXPECT_EQ(std::set<GEOID>(ids.begin(), ids.end()).size(), ids.size());
    // The index of an id in the enumeration. An id that is missing gives the size of the list,
    // which fails the exact checks below.
    const auto position = [&](GEOID id) { return std::find(ids.begin(), ids.end(), id) - ids.begin(); };
    EXPECT_EQ(Info(ids.front(), GEO_FRIENDLYNAME), "Afghanistan");
    // "Åland Islands" sorts as "Aland": after Afghanistan, before Albania (8).
    EXPECT_EQ(position(248), 1);
    EXPECT_EQ(position(8), 2);
    EXPECT_LT(position(40), position(276));   // Austria, Germany
    EXPECT_LT(position(276), position(826));  // Germany, United Kingdom

    g_enumerated.clear();
    g_stopAfter = 3;
    // Ending early at the callback's wish is a success, not an error.
    EXPECT_TRUE(EnumSystemGeoID(GEOCLASS_NATION, 0, Collect));
    EXPECT_EQ(g_enumerated.size(), 3u) << "the callback ends the enumeration";
}

TEST(Geo, TheUsersNationComesFromTheLocale) {
    struct Case {
        const char* all;
        const char* messages;
        const char* lang;
        GEOID expected;
    };
    // LC_ALL goes before LC_MESSAGES, and that before LANG. An empty value counts as unset and
    // passes the choice on, but "C" is a value: it decides, and gives no nation even though the
    // later variables name one.
    const Case cases[] = {
        {"", "", "de_AT.UTF-8", 40},
        {nullptr, nullptr, "de_AT", 40},
        {"", "fr_CH.UTF-8", "de_AT.UTF-8", 756},
        {"en_GB.UTF-8", "fr_CH.UTF-8", "de_AT.UTF-8", 826},
        {"C", "fr_CH.UTF-8", "de_AT.UTF-8", GEOID_NOT_AVAILABLE},  // LC_ALL decides
        {"", "", "sr_RS@latin", 688},
        {"", "", "de_at.utf8", 40},
        {"", "", "C.UTF-8", GEOID_NOT_AVAILABLE},
        {"", "", "POSIX", GEOID_NOT_AVAILABLE},
        {"", "", "es_419.UTF-8", GEOID_NOT_AVAILABLE},  // a region, not a nation
        {"", "", "xx_ZZ.UTF-8", GEOID_NOT_AVAILABLE},   // no such nation
        {"", "", "de_AUT", GEOID_NOT_AVAILABLE},
        {nullptr, nullptr, nullptr, GEOID_NOT_AVAILABLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang != nullptr ? c.lang : "(unset)");
        // Keeps a null apart from an empty string: null removes the variable, and "" sets it to
        // nothing. The table needs both.
        const auto set = [](const char* name, const char* value) {
            if (value == nullptr)
                unsetenv(name);
            else
                setenv(name, value, 1);
        };
        set("LC_ALL", c.all);
        set("LC_MESSAGES", c.messages);
        set("LANG", c.lang);
        EXPECT_EQ(GetUserGeoID(GEOCLASS_NATION), c.expected);
    }
    // The last row unset all three variables. A LANG that names a nation shows that the refusal
    // comes from the class asked for.
    setenv("LANG", "de_AT.UTF-8", 1);
    EXPECT_EQ(GetUserGeoID(GEOCLASS_REGION), GEOID_NOT_AVAILABLE);
}

TEST(Geo, BuffersSizesAndErrors) {
    // Sizes count the terminating zero: characters for the wide form, UTF-8 bytes for the other.
    EXPECT_EQ(GetGeoInfoW(248, GEO_FRIENDLYNAME, nullptr, 0, 0), 14);
    EXPECT_EQ(GetGeoInfoA(248, GEO_FRIENDLYNAME, nullptr, 0, 0), 15);
    wchar_t wide[14];
    EXPECT_EQ(GetGeoInfoW(248, GEO_FRIENDLYNAME, wide, 14, 0), 14);
    EXPECT_EQ(std::wstring(wide), L"\u00c5land Islands");
    char narrow[14];
    // One byte short of the 15 needed: the call fails and does not hand back a shortened name.
    EXPECT_EQ(GetGeoInfoA(248, GEO_FRIENDLYNAME, narrow, 14, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    struct Case {
        GEOID id;
        GEOTYPE type;
        DWORD error;
    };
    // An unknown id gives ERROR_INVALID_PARAMETER. A known id with an unsupported kind of
    // information gives ERROR_INVALID_FLAGS, so a caller can tell the two apart.
    const Case cases[] = {
        {9999, GEO_FRIENDLYNAME, ERROR_INVALID_PARAMETER},
        {0, GEO_ISO2, ERROR_INVALID_PARAMETER},
        {GEOID_NOT_AVAILABLE, GEO_FRIENDLYNAME, ERROR_INVALID_PARAMETER},
        {40, GEO_LATITUDE, ERROR_INVALID_FLAGS},
        {40, GEO_TIMEZONES, ERROR_INVALID_FLAGS},
        {40, 0, ERROR_INVALID_FLAGS},
    };
    for (const auto& c : cases) {
        char text[64];
        SetLastError(0);
        EXPECT_EQ(GetGeoInfoA(c.id, c.type, text, sizeof text, 0), 0) << c.id << " " << c.type;
        EXPECT_EQ(GetLastError(), c.error) << c.id << " " << c.type;
    }
    char text[8];
    // A null buffer asks for the size only when the length is 0 as well. With a length of 8 it is
    // an error.
    EXPECT_EQ(GetGeoInfoA(40, GEO_ISO2, nullptr, 8, 0), 0);
    EXPECT_EQ(GetGeoInfoA(40, GEO_ISO2, text, -1, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    EXPECT_FALSE(EnumSystemGeoID(GEOCLASS_REGION, 0, Collect));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
    EXPECT_FALSE(EnumSystemGeoID(GEOCLASS_NATION, 40, Collect));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(EnumSystemGeoID(GEOCLASS_NATION, 0, nullptr));
}

TEST(Geo, AListThatCannotBeReadGivesNoNations) {
    testing_support::TempDir dir;
    const auto file = dir.Path() / "iso_3166-1.json";
    // The file does not exist yet. The path is set once and the file changes under it, which shows
    // that a failed load is not remembered.
    platform::SetCountryListFile(file);
    EXPECT_FALSE(EnumSystemGeoID(GEOCLASS_NATION, 0, Collect));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    setenv("LANG", "de_AT.UTF-8", 1);
    EXPECT_EQ(GetUserGeoID(GEOCLASS_NATION), GEOID_NOT_AVAILABLE);

    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next call reads it.
    std::ofstream(file)
        << R"({"3166-1": [{"alpha_2": "AT", "numeric": "040", "name": "Austria"},)";  // cut short
    EXPECT_FALSE(EnumSystemGeoID(GEOCLASS_NATION, 0, Collect));
    std::ofstream(file) << R"({"3166-1": [{"alpha_2": "AT", "numeric": "040", "name": "Austria"}]})";
    EXPECT_EQ(Enumerate(), std::vector<GEOID>{40}) << "read again once it is whole";
    EXPECT_EQ(GetUserGeoID(GEOCLASS_NATION), 40);
    // An empty path goes back to the system's list. Without this, later tests would look for a
    // file in a folder that is gone.
    platform::SetCountryListFile({});
    EXPECT_GE(Enumerate().size(), 249u);
}

TEST(CountryList, KeepsOnlyWellFormedEntries) {
    // The first entry to use an id or a code keeps it: "BB" is dropped for repeating 999, and the
    // second "AA" for its code. A bad alpha-3 does not cost the entry its place, it is just left
    // empty.
    const auto list = platform::CountryList::FromJson(R"({"3166-1": [
        {"alpha_2": "ZZ", "alpha_3": "ZZZ", "numeric": "999", "name": "Zedland", "common_name": "Zed"},
        {"alpha_2": "AA", "numeric": "001", "name": "Aland"},
        {"alpha_2": "BB", "numeric": "999", "name": "Same id as Zedland"},
        {"alpha_2": "AA", "numeric": "002", "name": "Same code as Aland"},
        {"alpha_2": "cc", "numeric": "003", "name": "lower-case code"},
        {"alpha_2": "DD", "numeric": "4", "name": "short numeric"},
        {"alpha_2": "EE", "numeric": "000", "name": "zero"},
        {"alpha_2": "FF", "numeric": "005", "name": ""},
        {"alpha_2": "GG", "numeric": 6, "name": "numeric as a number"},
        {"alpha_2": "HH", "numeric": "007"},
        {"alpha_2": "II", "alpha_3": "i", "numeric": "008", "name": "Bad alpha-3"},
        {"alpha_2": "JJ", "numeric": "009", "name": null},
        {"alpha_2": ["KK"], "numeric": "010", "name": "alpha-2 in an array"},
        {"alpha_2": "LL", "numeric": "011", "name": {"en": "name as an object"}},
        {"alpha_2": "MM", "numeric": "012", "name": "M\u00e4rchenland", "common_name": 12, "official_name": false},
        "not an object", [], null, 13
    ], "other": {"ignored": true}})");
    ASSERT_TRUE(list.has_value());
    std::vector<std::string> codes;
    for (const auto& country : list->Countries()) codes.push_back(country.alpha2);
    // The order is that of the friendly names, not of the document, where "ZZ" comes first.
    EXPECT_EQ(codes,
              (std::vector<std::string>{"AA", "II", "MM", "ZZ"}));  // Aland, Bad alpha-3, Märchenland, Zed
    // The common name wins as the friendly one. The official name, when absent, falls back to the
    // plain name and not to the common one.
    EXPECT_EQ(list->ById(999)->friendlyName, "Zed");
    EXPECT_EQ(list->ById(999)->officialName, "Zedland");
    // The numeric "008" is read as decimal, so its leading zeros do not matter and the id is 8.
    EXPECT_EQ(list->ById(8)->alpha3, "");
    // Escapes are resolved to UTF-8; names of another kind than a string count as absent.
    EXPECT_EQ(list->ById(12)->friendlyName, "M\xc3\xa4rchenland");
    EXPECT_EQ(list->ById(12)->officialName, "M\xc3\xa4rchenland");
}

TEST(CountryList, RefusesDocumentsThatAreNotAWholeList) {
    // These are std::string rather than char pointers because one row ends in a zero byte, which a
    // pointer would lose. Many rows hold a sound entry or an empty list, so the flaw in the
    // document is what gets them refused.
    const std::string cases[] = {
        "",
        "   ",
        "[]",
        "null",
        "40",
        R"("3166-1")",
        R"({"3166-1": {}})",
        R"({"3166-1": null})",
        R"({"3166-1": "AT"})",
        R"({"3166": []})",
        R"({"3166-1": []} x)",  // text after the document
        R"({"3166-1": []} {})",
        std::string(R"({"3166-1": []})") + '\0',                                   // a zero byte after it
        R"({"3166-1": [],})",                                                      // trailing comma
        R"({"3166-1": [{"alpha_2": "AT", "numeric": "040", "name": "Austria"},)",  // cut short
        R"({"3166-1": [{"alpha_2": "AT", "numeric": "040", "name": "Austria"}])",
        R"({"3166-1": [{"alpha_2": "AT", "numeric": "040", "name": "Austria" /* comment */}]})",
        R"({'3166-1': []})",
        "{\"3166-1\": [{\"alpha_2\": \"AT\", \"numeric\": \"040\", \"name\": \"\xc3\"}]}",  // UTF-8 cut short
        "{\"3166-1\": [{\"alpha_2\": \"AT\", \"numeric\": \"040\", \"name\": \"\xc0\x80\"}]}",  // overlong
        R"({"3166-1": [{"alpha_2": "AT", "numeric": "040", "name": "\ud800"}]})",  // a lone surrogate
        R"({"3166-1": [{"alpha_2": "AT", "numeric": "040", "name": "\x41"}]})",    // no such escape
        "{\"3166-1\": [{\"alpha_2\": \"AT\", \"numeric\": \"040\", \"name\": \"Aus\ttria\"}]}",  // raw tab
        R"({"3166-1": [], "x": 1e99999})",  // a number out of range
    };
    for (const auto& text : cases) EXPECT_FALSE(platform::CountryList::FromJson(text).has_value()) << text;

    // Deep nesting elsewhere in the document is read without exhausting the stack.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // The 100000 nested arrays are well-formed and sit under a key the list does not use, so the
    // document must be accepted. A parser that calls itself for each level would need as many
    // stack frames.
    const auto list = platform::CountryList::FromJson(
        R"({"3166-1": [{"alpha_2": "AT", "numeric": "040", "name": "Austria"}], "x": )" + deep + "}");
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->Countries().size(), 1u);
}

TEST(CountryList, ReadsFilesUpToFourMebibytes) {
    testing_support::TempDir dir;
    const auto file = dir.Path() / "iso_3166-1.json";
    const std::string document = R"({"3166-1": [{"alpha_2": "AT", "numeric": "040", "name": "Austria"}]})";
    // Pads with spaces, which JSON allows after the document, so the files differ in size alone.
    // The size must not be below the document's length, or the unsigned subtraction would wrap.
    const auto write = [&](size_t size) {
        std::ofstream(file, std::ios::binary) << document << std::string(size - document.size(), ' ');
    };
    write(4 * 1024 * 1024);
    const auto list = platform::CountryList::Load(file);
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->ById(40)->name, "Austria");
    // One byte above the limit of 4194304, with the same content that was just accepted.
    write(4 * 1024 * 1024 + 1);
    EXPECT_FALSE(platform::CountryList::Load(file).has_value());
    EXPECT_FALSE(platform::CountryList::Load(dir.Path() / "missing.json").has_value());
    EXPECT_FALSE(platform::CountryList::Load(dir.Path()).has_value());  // a folder
}
