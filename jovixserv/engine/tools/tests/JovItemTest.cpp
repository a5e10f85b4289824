// The tool items: what each class answers to each operation, and the downloading item's
// own operations over its download command.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "jovixserv/engine/tools/BackJov.h"
#include "jovixserv/engine/tools/ConnectingJov.h"
#include "jovixserv/engine/tools/DownloadingJov.h"
#include "jovixserv/engine/tools/GetNewToolsJov.h"
#include "jovixserv/engine/tools/StandardJov.h"
#include "platform/com/ComPtr.h"

namespace {

// A download command whose state the test sets; it reports when it is destroyed.
class FakeCommand : public IClientCommand {
public:
    // The flag is optional because the table's downloading row has no use for it; a test that
    // passes one must keep it alive longer than the command.
    explicit FakeCommand(bool* destroyed = nullptr) : m_destroyed(destroyed) {}
    ~FakeCommand() override {
        if (m_destroyed) *m_destroyed = true;
    }
    HRESULT SetNotify(const NotifyTarget&) override { return S_OK; }
    HRESULT Cancel() override { return S_OK; }
    HRESULT Notify() override { return S_OK; }
    HRESULT GetResult() override { return S_OK; }
    CommandState GetState() override { return state; }
    NotifyTarget* GetNotify(NotifyTarget* target) override { return target; }
    HRESULT Execute(CSoapClientDriver*) override { return S_OK; }

    CommandState state = CommandState::Ready;

private:
    bool* m_destroyed;
};

// Score, votes, level, kind and id all differ (5, 3, 2, 8, 12), so a getter that returns the wrong
// field fails the table.
CListItem Record() {
    CListItem item;
    item.kind = 8;
    item.key = "Didi";
    item.folder = "/home/anna/.local/share/dezodu/Didi/";
    item.sysname = "Didi_Track12-anna_000001";
    item.name = "Song One";
    item.description = "Loops by anna";
    item.colorIcon = "Didi_Track12-anna_000001_Color50.bmp";
    item.grayIcon = "Didi_Track12-anna_000001_Gray50.bmp";
    item.animatedIcon = "Didi_Track12-anna_000001_Color50.gif";
    item.score = 5;
    item.trackId = "8f3a";
    item.author = "anna";
    item.id = 12;
    item.votes = 3;
    item.interactivityLevel = 2;
    return item;
}

// One row of the table: how to make an item and what each getter must answer on it, before and
// after the setters are called.
struct Expected {
    const char* label;
    // A factory instead of a finished item, so that the item is created inside the test's loop and
    // starts in its initial state.
    std::function<CComPtr<CJovItem>()> make;
    std::string name, key;
    int type;
    std::string caption, description, folder, iconPath, trackId, author;
    bool enabled;
    // S_OK where the class keeps the flag, S_FALSE where it ignores the request. The same answer
    // is expected for SetActive(false).
    HRESULT setActive;  // what SetActive(true) answers
    bool activeAfter;   // IsActive after it
    int score, votes, level;
};

const std::string kDidi = "/home/anna/.local/share/dezodu/Didi/";

// The standard and downloading rows share one record, so their differences come from the class:
// the downloading item answers type 0 instead of the record's 8, and an empty folder and icon
// path.
std::vector<Expected> Table() {
    return {
        {"standard", []() -> CComPtr<CJovItem> { return MakeComObject<CStandardJov>(Record()); }, "Didi_Track12-anna_000001", "Didi", 8, "Song One",
         "Loops by anna", kDidi, kDidi + "Didi_Track12-anna_000001/Didi_Track12-anna_000001_Color50.bmp", "8f3a", "anna",
         true, S_OK, true, 5, 3, 2},
        {"downloading", []() -> CComPtr<CJovItem> { return MakeComObject<CDownloadingJov>(Record(), MakeComObject<FakeCommand>()); }, "Didi_Track12-anna_000001",
         "Didi", 0, "Song One", "Loops by anna", "", "", "8f3a", "anna", false, S_FALSE, false, 5, 3, 2},
        {"get new tools", []() -> CComPtr<CJovItem> { return MakeComObject<CGetNewToolsJov>(); }, "Get New Tools!", "Temp_DownloadingJov", 100,
         "Get New Tools!", "Get New Tools!", "", "", "", "", false, S_FALSE, false, 0, 0, 0},
        {"connecting", []() -> CComPtr<CJovItem> { return MakeComObject<CConnectingJov>(); }, "Dezodu Connecting", "Temp_ConnectingJov", 101,
         "Dezodu Connecting", "Connecting to Dezodu server", "", "", "", "", false, S_FALSE, false, 0, 0, 0},
        {"back", []() -> CComPtr<CJovItem> { return MakeComObject<CBackJov>(); }, "Back", "Temp_BackJov", 102, "Back", "Back to Dezodu menu", "", "", "",
         "", false, S_FALSE, false, 0, 0, 0},
    };
}

}  // namespace

TEST(JovItemTest, EachClassAnswersItsTable) {
    for (const Expected& e : Table()) {
        // Names the row in a failure message, since all rows run through the same expectations.
        SCOPED_TRACE(e.label);
        CComPtr<CJovItem> item = e.make();
        EXPECT_EQ(item->GetName(), e.name);
        EXPECT_EQ(item->GetKey(), e.key);
        EXPECT_EQ(item->GetType(), e.type);
        EXPECT_EQ(item->GetCaption(), e.caption);
        EXPECT_EQ(item->GetDescription(), e.description);
        EXPECT_EQ(item->GetFolder(), e.folder);
        EXPECT_EQ(item->GetIconPath(), e.iconPath);
        EXPECT_EQ(item->GetTrackId(), e.trackId);
        EXPECT_EQ(item->GetAuthor(), e.author);
        EXPECT_EQ(item->GetScore(), e.score);
        EXPECT_EQ(item->GetVotes(), e.votes);
        EXPECT_EQ(item->GetInteractivityLevel(), e.level);

        // New items: enabled only when installed, never active.
        EXPECT_EQ(item->IsEnabled(), e.enabled);
        EXPECT_FALSE(item->IsActive());
        EXPECT_EQ(item->SetActive(true), e.setActive);
        EXPECT_EQ(item->IsActive(), e.activeAfter);
        // Only an installed tool keeps what SetEnabled says.
        item->SetEnabled(false);
        // Holds for every row: the standard item has just been switched off, and the others were
        // never enabled.
        EXPECT_FALSE(item->IsEnabled());
        item->SetEnabled(true);
        // Back to the initial value: true again for the standard item, still false for the rest,
        // which ignore the call.
        EXPECT_EQ(item->IsEnabled(), e.enabled);
        EXPECT_EQ(item->SetActive(false), e.setActive);
        EXPECT_FALSE(item->IsActive());
    }
}

// Clears the two fields with a fallback: the caption turns into the system name, and the icon path
// becomes empty instead of a folder path that ends in "/" with no file name.
TEST(JovItemTest, AnInstalledToolWithoutDisplayNameOrIconFallsBack) {
    CListItem record = Record();
    record.name.clear();
    record.colorIcon.clear();
    CComPtr<CJovItem> item = MakeComObject<CStandardJov>(record);
    EXPECT_EQ(item->GetCaption(), "Didi_Track12-anna_000001");
    EXPECT_EQ(item->GetIconPath(), "");
    // The record is the item's own copy.
    CListItem changed = Record();
    CComPtr<CJovItem> copy = MakeComObject<CStandardJov>(changed);
    // Changes the caller's record after the item was made; an item that kept a reference to it
    // would now answer "Changed".
    changed.name = "Changed";
    EXPECT_EQ(copy->GetCaption(), "Song One");
}

// Follows the references to one command through the item's life, with the flag set by the fake's
// destructor as the evidence.
TEST(JovItemTest, TheDownloadingItemHoldsItsCommand) {
    // Declared outside the inner block, because the command's destructor writes to it when the
    // block ends.
    bool destroyed = false;
    CListItem record = Record();
    // A kind other than 0, so that GetToolType, which passes on the record's kind, can be told
    // from GetType, which stays 0.
    record.kind = 6;
    {
        CComPtr<FakeCommand> command = MakeComObject<FakeCommand>(&destroyed);
        CComPtr<CDownloadingJov> item = MakeComObject<CDownloadingJov>(record, command);
        EXPECT_EQ(item->GetToolType(), 6);
        EXPECT_EQ(item->GetType(), 0);

        EXPECT_EQ(item->GetCommand(nullptr), E_POINTER);
        IClientCommand* raw = nullptr;
        // The pointer comes back with a reference of its own, which the caller has to release.
        ASSERT_EQ(item->GetCommand(&raw), S_OK);
        EXPECT_EQ(raw, command.p);
        // Three references exist before this call: the test's, the item's and the one from
        // GetCommand. Release returns the two that are left.
        EXPECT_EQ(raw->Release(), 2u);  // the test's and the item's references remain

        for (CommandState state : {CommandState::Ready, CommandState::Running, CommandState::Succeeded,
                                   CommandState::Cancelled, CommandState::Failed}) {
            // The state changes behind the item's back, so an item that had stored the state at
            // creation would fail from the second round on.
            command->state = state;
            EXPECT_EQ(item->GetDownloadState(), state);
        }
        // Drops the test's reference, which leaves the item as the sole owner until the block
        // ends.
        command.Release();
        EXPECT_FALSE(destroyed);  // the item keeps the command alive
    }
    EXPECT_TRUE(destroyed);  // and releases it with itself
}
