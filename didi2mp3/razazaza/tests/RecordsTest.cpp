/*
 * Tests the record library at file level: loading and saving, setting damaged files aside, the
 * track files beside the library, enumeration and merging of indexer results. Load both reads the
 * library and fixes the path that a later Save writes to, so it comes first even when no file
 * exists yet. Each record's Didi text is kept in a track file of its own, in a folder named after
 * the record's id. The tests work in temporary folders and mostly check by reading the raw files
 * or by loading them into a second records object.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "didi2mp3/razazaza/DamagedFile.h"
#include "didi2mp3/razazaza/MusicBrainzService.h"
#include "didi2mp3/razazaza/TrackFile.h"
#include "didi2mp3/razazaza/tests/LibraryFixture.h"
#include "outside/folderindexer/FolderIndexerResults.h"
#include "jovixserv/common/TracePoint.h"
#include "platform/com/ComVariant.h"
#include "platform/com/EnumVariant.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

std::string ItemXml(const std::string& attributes) { return "<Item " + attributes + "/>"; }

std::string LibraryXml(const std::string& path, const std::string& items) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Library Path=\"" + path + "\">" + items + "</Library>\n";
}

// An item that loads without error. Its music file does not exist, which must not matter for
// loading.
const std::string kGoodItem = ItemXml(
    "ID=\"x\" Title=\"T\" Album=\"A\" Artist=\"R\" Length=\"10\" FileName=\"/nowhere.mp3\" DidiServerID=\"0\" "
    "Registered=\"false\"");

// Leaves open just the three attributes whose reading is tested; the id differs from that of the
// good item.
std::string Attributes(const std::string& length, const std::string& serverId, const std::string& registered) {
    return "ID=\"y\" Title=\"T2\" Album=\"A2\" Artist=\"R2\" Length=\"" + length +
           "\" FileName=\"/nowhere2.mp3\" DidiServerID=\"" + serverId + "\" Registered=\"" + registered + "\"";
}

// Wraps a list of files as the object an indexer would hand to Merge.
CComPtr<IFolderIndexerResults> Results(std::vector<IndexedFile> files) {
    CComPtr<IFolderIndexerResults> results;
    results = MakeComObject<CFolderIndexerResults>(std::make_shared<const std::vector<IndexedFile>>(std::move(files)));
    return results;
}

}  // namespace

TEST(Records, SaveAndLoadRoundTripByteForByte) {
    TempDir dir;
    const fs::path library = dir.Path() / "Didi" / "library.xml";
    fs::create_directories(library.parent_path());
    WriteText(dir.Path() / "song.mp3", "x");
    auto records = MakeRecords();
    // S_FALSE tells a missing file from a loaded one, yet the path is remembered and Save works
    // afterwards.
    ASSERT_EQ(records->Load(Wide(library).c_str()), S_FALSE);
    // Holds characters that XML must escape in an attribute, and letters outside ASCII.
    auto first = MakeRecord(TrackId(kUuid1), L"Tïtle & <more> \"q\" 'a'", L"", L"Ärtist", 215, Wide(dir.Path() / "song.mp3"));
    // The last character lies beyond U+FFFF and needs two UTF-16 units in the track file.
    first->Info().Didi = CComBSTR(L"<DidiResource><FILES/><ATTRIBUTES><ATTRIBUTE Name=\"Part Count\">2</ATTRIBUTE>"
                                  L"</ATTRIBUTES></DidiResource>\U0001F3B5");
    first->Info().DidiServerID = 77;
    first->Info().Registered = true;
    // Without a '/' in the id there is no folder name, so this Didi text is not expected to
    // survive.
    auto second = MakeRecord(L"no-slash", L"", L"", L"", 0, L"/gone/away.mp3");
    second->Info().Didi = CComBSTR(L"<DidiResource/>");
    // A usable id but no Didi text, so no track folder may appear. The negative length has to come
    // back unchanged.
    auto third = MakeRecord(TrackId(kUuid2), L"T", L"A", L"R", -1, L"/gone/b.mp3");
    ASSERT_EQ(records->Add(first), S_OK);
    ASSERT_EQ(records->Add(second), S_OK);
    ASSERT_EQ(records->Add(third), S_OK);
    ASSERT_EQ(records->Save(), S_OK);
    const std::string saved = ReadFile(library);

    // The track file: UTF-16LE, no byte-order mark, no terminator; none for the id without '/'.
    const fs::path trackFile = library.parent_path() / "_User_Didi3" / platform::WideToUtf8(kUuid1) / "didi.xml";
    const std::string bytes = ReadFile(trackFile);
    ASSERT_GE(bytes.size(), 4u);
    // The low byte comes first, and a byte-order mark would show up here as FF FE. The explicit
    // length keeps the zeros in the expected text.
    EXPECT_EQ(bytes.substr(0, 4), std::string("<\0D\0", 4));
    // 0x1F3B5 - 0x10000 = 0xF3B5; its upper ten bits give D83C and its lower ten DFB5, each stored
    // low byte first. A terminator would show up as zeros at this place.
    EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\x3C\xD8\xB5\xDF", 4));  // U+1F3B5 as a surrogate pair
    EXPECT_EQ(fs::directory_iterator(library.parent_path() / "_User_Didi3") != fs::directory_iterator(), true);
    EXPECT_FALSE(fs::exists(library.parent_path() / "_User_Didi3" / platform::WideToUtf8(kUuid2)));

    auto again = MakeRecords();
    ASSERT_EQ(again->Load(Wide(library).c_str()), S_OK);
    ASSERT_EQ(again->Items().size(), 3u);
    const CRecordInfo& loaded = again->Items()[0]->Info();
    EXPECT_EQ(loaded.Title, first->Info().Title);
    EXPECT_EQ(loaded.Didi, first->Info().Didi);
    EXPECT_EQ(loaded.DidiServerID, 77);
    EXPECT_TRUE(loaded.Registered);
    EXPECT_EQ(again->Items()[1]->Info().Didi.Length(), 0u);  // no track file for an id without '/'
    EXPECT_EQ(again->Items()[2]->Info().Length, -1);
    // Records whose music file is gone are kept, only marked.
    EXPECT_TRUE(again->Items()[0]->IsAvailable());
    EXPECT_FALSE(again->Items()[1]->IsAvailable());
    ASSERT_EQ(again->Save(), S_OK);
    // Equal bytes after loading and saving again show that no item or attribute was lost or
    // rewritten.
    EXPECT_EQ(ReadFile(library), saved);
    EXPECT_NE(saved.find("Path=\"" + library.string() + "\""), std::string::npos);
    EXPECT_NE(saved.find("Registered=\"true\""), std::string::npos);
}

// The columns are the attributes, the result of Load, a number of items, and the length and flag
// that are read.
TEST(Records, AttributeReadingCases) {
    struct Case {
        std::string attributes;
        HRESULT expected;
        size_t count;
        LONG length;
        bool registered;
    };
    // Hexadecimal and signed numbers are read: 0x1E is 16 + 14 = 30. Trailing letters, an empty
    // text and a number beyond 32 bits give E_FAIL. A flag may be true or false in any case of
    // letters, or 1 or 0; another word or a missing flag gives E_INVALIDARG.
    const Case cases[] = {
        {Attributes("0x1E", "0", "false"), S_OK, 2, 30, false},
        {Attributes("-7", "+3", "true"), S_OK, 2, -7, true},
        {Attributes("30", "0", "1"), S_OK, 2, 30, true},
        {Attributes("30", "0", "tRUE"), S_OK, 2, 30, true},
        {Attributes("30", "0", "0"), S_OK, 2, 30, false},
        {Attributes("30s", "0", "false"), E_FAIL, 1, 0, false},
        {Attributes("", "0", "false"), E_FAIL, 1, 0, false},
        {Attributes("99999999999", "0", "false"), E_FAIL, 1, 0, false},
        {Attributes("30", "0", "yes"), E_INVALIDARG, 1, 0, false},
        {"ID=\"y\" Title=\"T2\" Album=\"A2\" Artist=\"R2\" Length=\"1\" FileName=\"f\" DidiServerID=\"0\"", E_INVALIDARG,
         1, 0, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const fs::path library = dir.Path() / "library.xml";
        // The tested item stands between two good ones. Success gives 3 items; on failure only the
        // first remains, because reading stops at the bad one.
        WriteText(library, LibraryXml(library.string(), kGoodItem + ItemXml(c.attributes) + kGoodItem));
        auto records = MakeRecords();
        const HRESULT hr = records->Load(Wide(library).c_str());
        EXPECT_EQ(hr, c.expected) << c.attributes;
        // An ASSERT, since the checks below reach for the second item.
        ASSERT_EQ(records->Items().size(), c.expected == S_OK ? 3u : c.count) << c.attributes;
        if (c.expected == S_OK) {
            EXPECT_EQ(records->Items()[1]->Info().Length, c.length) << c.attributes;
            EXPECT_EQ(records->Items()[1]->Info().Registered, c.registered) << c.attributes;
        }
    }
}

namespace {

// The files beside the library whose names say they were set aside, by name.
std::vector<fs::path> SetAsideFiles(const fs::path& library) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(library.parent_path()))
        if (entry.path().filename().string().starts_with(library.filename().string() + ".damaged-"))
            found.push_back(entry.path());
    // A directory is listed in no fixed order, so the names are sorted.
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

// A library file that does not load is set aside byte for byte, and the library saves
// normally afterwards: nothing is overwritten, and new work is kept.
TEST(Records, FailedLoadNeverLeadsToASaveThatLosesItems) {
    TempDir dir;
    const fs::path library = dir.Path() / "library.xml";
    // The second item is the bad one: "yes" is no valid flag.
    const std::string original = LibraryXml(library.string(), kGoodItem + ItemXml(Attributes("30", "0", "yes")));
    WriteText(library, original);
    auto records = MakeRecords();
    EXPECT_EQ(records->Load(Wide(library).c_str()), E_INVALIDARG);
    EXPECT_EQ(records->Items().size(), 1u);  // the items before the malformed one stay
    // The damaged file was renamed, so the library's name is free for the next save.
    EXPECT_FALSE(fs::exists(library));
    std::vector<fs::path> aside = SetAsideFiles(library);
    ASSERT_EQ(aside.size(), 1u);
    // The name carries eight digits for the date and six for the time; there is no counter, as
    // this is the first such file.
    EXPECT_TRUE(std::regex_match(aside[0].filename().string(), std::regex(R"(library\.xml\.damaged-\d{8}-\d{6})")))
        << aside[0];
    EXPECT_EQ(ReadFile(aside[0]), original);
    // The trace log names the new place, so the old library can be found again.
    EXPECT_NE(ReadFile(TraceLogPath()).find("was set aside as \"" + aside[0].string() + "\""), std::string::npos)
        << ReadFile(TraceLogPath());

    // New work saves, and loads again.
    auto record = MakeRecord(TrackId(kUuid1), L"New", L"A", L"R", 5, L"/new.mp3");
    ASSERT_EQ(records->Add(record), S_OK);
    // Setting the text also saves the library, so no call to Save is needed here.
    ASSERT_EQ(record->put_Didi(CComBSTR(L"<DidiResource/>")), S_OK);
    records.Release();
    auto reloaded = MakeRecords();
    ASSERT_EQ(reloaded->Load(Wide(library).c_str()), S_OK);
    // The good item that was read before the damage, and the new one.
    ASSERT_EQ(reloaded->Items().size(), 2u);
    EXPECT_EQ(reloaded->Items()[1]->Info().Title, CComBSTR(L"New"));
    EXPECT_EQ(reloaded->Items()[1]->Info().Didi, CComBSTR(L"<DidiResource/>"));
    reloaded.Release();

    // A second damage, however soon, keeps the first set-aside file as it was.
    WriteText(library, "<Library Path=");
    auto broken = MakeRecords();
    EXPECT_TRUE(FAILED(broken->Load(Wide(library).c_str())));
    EXPECT_EQ(broken->Items().size(), 0u);
    // A failed load does not block saving: the path is kept, and an empty library is written under
    // it.
    EXPECT_EQ(broken->Save(), S_OK);
    broken.Release();
    aside = SetAsideFiles(library);
    ASSERT_EQ(aside.size(), 2u);
    // Both files can carry the same second and then differ by a counter only. The contents are
    // sorted so that the check does not depend on which name holds which text.
    std::vector<std::string> contents = {ReadFile(aside[0]), ReadFile(aside[1])}, expected = {original, "<Library Path="};
    std::sort(contents.begin(), contents.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(contents, expected);
    auto empty = MakeRecords();
    EXPECT_EQ(empty->Load(Wide(library).c_str()), S_OK);
    EXPECT_EQ(empty->Items().size(), 0u);
}

// A missing library file is no damage: the library starts empty and nothing is renamed.
// Something there that is no file is never renamed nor saved over.
TEST(Records, MissingLibraryFileIsAPlainEmptyStart) {
    TempDir dir;
    const fs::path library = dir.Path() / "library.xml";
    auto records = MakeRecords();
    EXPECT_EQ(records->Load(Wide(library).c_str()), S_FALSE);
    ASSERT_EQ(records->Save(), S_OK);
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir.Path())) files.push_back(entry.path());
    // The library is the only entry, so neither a set-aside file nor a leftover of the save lies
    // beside it.
    EXPECT_EQ(files, std::vector<fs::path>{library});
    records.Release();

    TempDir other;
    const fs::path folder = other.Path() / "library.xml";
    // A folder takes the place of the library file. Load refuses it with an error, unlike a
    // missing file, and Save must refuse it as well.
    fs::create_directories(folder);
    auto blocked = MakeRecords();
    EXPECT_EQ(blocked->Load(Wide(folder).c_str()), E_ACCESSDENIED);
    EXPECT_TRUE(FAILED(blocked->Save()));
    // Released before the checks, so that anything done at the end of the object's life is covered
    // too.
    blocked.Release();
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(SetAsideFiles(folder).empty());
}

// The set-aside name takes the next free counter and never replaces a file.
TEST(Records, SetAsideNeverReplacesAFile) {
    TempDir dir;
    const fs::path file = dir.Path() / "library.xml";
    // std::tm counts years from 1900 and months from 0, so 2 is March. The -1 lets mktime decide
    // about summer time.
    std::tm when{};
    when.tm_year = 2024 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 5;
    when.tm_hour = 7;
    when.tm_min = 8;
    when.tm_sec = 9;
    when.tm_isdst = -1;
    // mktime reads the fields as local time, so the names expected below are in local time too.
    const auto now = std::chrono::system_clock::from_time_t(std::mktime(&when));
    // Counter 1 adds nothing to the name; higher ones are appended, as "-3" below.
    EXPECT_EQ(razazaza::DamagedFileName(file, now, 1), dir.Path() / "library.xml.damaged-20240305-070809");
    EXPECT_EQ(razazaza::DamagedFileName(file, now, 3), dir.Path() / "library.xml.damaged-20240305-070809-3");
    // The plain name and counter 2 are taken, so the third file has to get counter 3.
    WriteText(dir.Path() / "library.xml.damaged-20240305-070809", "first");
    WriteText(dir.Path() / "library.xml.damaged-20240305-070809-2", "second");
    WriteText(file, "third");
    fs::path aside;
    ASSERT_EQ(razazaza::SetAsideDamagedFile(file, now, aside), S_OK);
    EXPECT_EQ(aside, dir.Path() / "library.xml.damaged-20240305-070809-3");
    EXPECT_EQ(ReadFile(aside), "third");
    EXPECT_EQ(ReadFile(dir.Path() / "library.xml.damaged-20240305-070809"), "first");
    EXPECT_EQ(ReadFile(dir.Path() / "library.xml.damaged-20240305-070809-2"), "second");
    EXPECT_FALSE(fs::exists(file));
    // Nothing to set aside: the failure, and no file made.
    EXPECT_TRUE(FAILED(razazaza::SetAsideDamagedFile(file, now, aside)));
    EXPECT_FALSE(fs::exists(dir.Path() / "library.xml.damaged-20240305-070809-4"));
}

TEST(Records, MovedDataFolderKeepsTheLibrary) {
    TempDir dir;
    const fs::path library = dir.Path() / "new" / "library.xml";
    // The path stored in the file is an old one. The path given to Load must win, and the next
    // save writes it into the file.
    WriteText(library, LibraryXml("/old/place/library.xml", kGoodItem));
    auto records = MakeRecords();
    ASSERT_EQ(records->Load(Wide(library).c_str()), S_OK);
    ASSERT_EQ(records->Items().size(), 1u);
    ASSERT_EQ(records->Save(), S_OK);
    const std::string saved = ReadFile(library);
    EXPECT_NE(saved.find("Path=\"" + library.string() + "\""), std::string::npos);
    EXPECT_NE(saved.find("Title=\"T\""), std::string::npos);
}

TEST(Records, MaliciousIdsNameNoFileOutsideTheTrackFolders) {
    TempDir dir;
    const fs::path library = dir.Path() / "Didi" / "library.xml";
    // Reached from the track folders by "../../secret": two steps up from "_User_Didi3" lead to
    // this folder. The content is valid UTF-16 text, so reading it would show in a record.
    WriteText(dir.Path() / "secret" / "didi.xml", std::string("s\0e\0c\0", 6));
    // The ids try parent folders, an empty last part, a UUID followed by "..", and a UUID one
    // character short followed by a slash.
    const std::wstring ids[] = {L"http://musicbrainz.org/track/../../secret", L"a/..", L"a/",
                                L"http://musicbrainz.org/track/" + std::wstring(kUuid1) + L"/..",
                                L"x/" + std::wstring(kUuid1).substr(1) + L"/"};
    std::string items;
    for (const std::wstring& id : ids)
        items += ItemXml("ID=\"" + platform::WideToUtf8(id) +
                         "\" Title=\"\" Album=\"\" Artist=\"\" Length=\"0\" FileName=\"\" DidiServerID=\"0\" "
                         "Registered=\"false\"");
    WriteText(library, LibraryXml(library.string(), items));
    auto records = MakeRecords();
    ASSERT_EQ(records->Load(Wide(library).c_str()), S_OK);
    ASSERT_EQ(records->Items().size(), std::size(ids));
    for (const auto& record : records->Items()) {
        EXPECT_EQ(record->Info().Didi.Length(), 0u);
        // Gives each record a text, so that Save has a reason to write a track file for every one
        // of these ids.
        record->Info().Didi = CComBSTR(L"<evil/>");
    }
    ASSERT_EQ(records->Save(), S_OK);
    // Not even the parent of the track folders is made.
    EXPECT_FALSE(fs::exists(library.parent_path() / "_User_Didi3"));
    EXPECT_EQ(ReadFile(dir.Path() / "secret" / "didi.xml"), std::string("s\0e\0c\0", 6));
    size_t files = 0;
    // The test for a regular file yields 0 or 1, so the sum counts files and leaves out folders.
    for (const auto& entry : fs::recursive_directory_iterator(dir.Path())) files += entry.is_regular_file();
    EXPECT_EQ(files, 2u);  // the library and the untouched secret
}

TEST(Records, DidiPutSavesAndEmptyDidiRemovesNothing) {
    TempDir dir;
    const fs::path library = dir.Path() / "library.xml";
    auto records = MakeRecords();
    records->Load(Wide(library).c_str());
    auto record = MakeRecord(TrackId(kUuid1), L"T", L"A", L"R", 5, L"/f.mp3");
    records->Add(record);
    ASSERT_EQ(record->put_Didi(CComBSTR(L"<DidiResource/>")), S_OK);
    // The library file was never saved explicitly; it exists because put_Didi saved it.
    EXPECT_TRUE(fs::exists(library));
    // An empty text saves the library but leaves the track file alone, so the next load brings the
    // earlier text back.
    ASSERT_EQ(record->put_Didi(CComBSTR(L"")), S_OK);
    auto again = MakeRecords();
    ASSERT_EQ(again->Load(Wide(library).c_str()), S_OK);
    ASSERT_EQ(again->Items().size(), 1u);
    EXPECT_EQ(again->Items()[0]->Info().Didi, CComBSTR(L"<DidiResource/>"));
    // A text with a zero inside is kept up to the zero.
    BSTR withZero = SysAllocStringLen(L"ab\0cd", 5);
    ASSERT_EQ(again->Items()[0]->put_Didi(withZero), S_OK);
    SysFreeString(withZero);
    EXPECT_EQ(again->Items()[0]->Info().Didi, CComBSTR(L"ab"));
    // Saving without a library path writes nothing and fails.
    auto pathless = MakeRecords();
    EXPECT_TRUE(FAILED(pathless->Save()));
}

TEST(Records, ItemsAndEnumeratorSnapshot) {
    auto records = MakeRecords();
    records->Add(MakeRecord(L"1", L"a", L"", L"", 1, L"/a"));
    records->Add(MakeRecord(L"2", L"b", L"", L"", 2, L"/b"));
    CComPtr<IRecord> item;
    // Valid positions run from 0 to count - 1, so with two records both -1 and 2 are refused.
    EXPECT_EQ(records->get_Item(-1, &item), E_INVALIDARG);
    EXPECT_EQ(records->get_Item(2, &item), E_INVALIDARG);
    EXPECT_EQ(records->get_Count(nullptr), E_POINTER);
    ASSERT_EQ(records->get_Item(1, &item), S_OK);
    CComBSTR title;
    ASSERT_EQ(item->get_Title(&title), S_OK);
    EXPECT_EQ(title, CComBSTR(L"b"));

    CComPtr<IUnknown> unknown;
    ASSERT_EQ(records->get__NewEnum(&unknown), S_OK);
    CComPtr<IEnumVARIANT> enumerator;
    ASSERT_EQ(unknown->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&enumerator)), S_OK);
    // Added after the enumerator was made, so it must not turn up in it.
    records->Add(MakeRecord(L"3", L"c", L"", L"", 3, L"/c"));
    VARIANT items[4];
    ULONG fetched = 0;
    // Asks for four and gets the two records of the snapshot; S_FALSE says that fewer came than
    // were asked for.
    EXPECT_EQ(enumerator->Next(4, items, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    for (ULONG i = 0; i < fetched; ++i) {
        EXPECT_EQ(items[i].vt, VT_DISPATCH);
        // Each variant owns a reference to its record, and clearing it gives that back.
        VariantClear(&items[i]);
    }
}

TEST(Records, MergeMatchesKnownTracksAndQueuesNewOnesOnce) {
    auto records = MakeRecords();
    records->Add(MakeRecord(TrackId(kUuid1), L"Song", L"Album", L"Band", 100, L"/old/song.mp3"));
    // A track stored with the artist and title guessed from its name (its file has no tags).
    records->Add(MakeRecord(TrackId(kUuid2), L"Tune", L"", L"", 50, L"/music/Tune.mp3"));
    CMusicBrainzService service;  // not started: what is pushed stays queued
    // The first and third files match the record "Song" by their tags. The second has no tags and
    // matches "Tune" by its path. The last two are one file by another artist, which is new and
    // must be queued once.
    const auto results = Results({
        {L"/copy/song.mp3", 100, L"Song", L"Album", L"Band"},
        {L"/music/Tune.mp3", 50, L"", L"", L""},
        {L"/new/song.mp3", 100, L"Song", L"Album", L"Band"},  // equal tags: the later file wins
        {L"/music/other.mp3", 100, L"Song", L"Album", L"Band2"},
        {L"/music/other.mp3", 100, L"Song", L"Album", L"Band2"},
    });
    ASSERT_EQ(records->Merge(results, service), S_OK);
    // Merge adds no record for a new track; it only queues it for a look-up.
    EXPECT_EQ(records->Items().size(), 2u);
    EXPECT_EQ(records->Items()[0]->Info().FileName, CComBSTR(L"/new/song.mp3"));
    CPtr<CRecord> queued;
    EXPECT_EQ(service.PopResult(queued), 1);  // nothing finished: the worker does not run
    // The same file is queued once however often it is indexed.
    ASSERT_EQ(records->Merge(results, service), S_OK);
    // The tags differ from those of the queued track, so it is the file path that marks it as
    // already queued. Another path is accepted below.
    EXPECT_EQ(service.Push(MakeRecord(L"", L"", L"", L"", 0, L"/music/other.mp3")), S_FALSE);
    EXPECT_EQ(service.Push(MakeRecord(L"", L"", L"", L"", 0, L"/music/third.mp3")), S_OK);
    EXPECT_EQ(records->Merge(nullptr, service), E_POINTER);
}
