// The clipboard on the headless display, and what it exchanges with a display backend.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/LastError.h"
#include "platform/user/DisplayDriver.h"
#include "platform/user/tests/TestWindow.h"

using namespace testing_support;

namespace {

// Exercises the clipboard calls end to end: text conversion between wide and UTF-8 forms,
// ownership of the memory blocks, errors, exclusion between threads, and the exchange with the
// display. Small helpers build global blocks to hand over and copy text out of the handles that
// come back. Most tests follow the order open, empty, set, close, and a stand-alone display driver
// records what is published on close and supplies text as if from another program. A block the
// clipboard has accepted belongs to it, so tests do not free it but check when it goes away.
HGLOBAL WideBlock(const std::wstring& text, bool terminated = true) {
    // Without the terminator the block ends right after the last character, so L"abc" takes three
    // characters instead of four.
    const SIZE_T bytes = (text.size() + (terminated ? 1 : 0)) * sizeof(wchar_t);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    std::memcpy(GlobalLock(block), text.c_str(), bytes);
    GlobalUnlock(block);
    return block;
}

// The extra byte holds the terminating zero. The caller owns the block until SetClipboardData
// accepts it.
HGLOBAL NarrowBlock(const std::string& text) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    std::memcpy(GlobalLock(block), text.c_str(), text.size() + 1);
    GlobalUnlock(block);
    return block;
}

// Copies up to the first zero, so the block must be terminated. The copy is made before unlocking,
// and a handle that cannot be locked gives an empty string.
std::wstring WideOf(HANDLE data) {
    const auto* text = static_cast<const wchar_t*>(GlobalLock(data));
    std::wstring copy = text != nullptr ? text : L"";
    GlobalUnlock(data);
    return copy;
}

std::string NarrowOf(HANDLE data) {
    const auto* text = static_cast<const char*>(GlobalLock(data));
    std::string copy = text != nullptr ? text : "";
    GlobalUnlock(data);
    return copy;
}

// A display that records what the clipboard publishes and plays another program's text.
class ClipboardDisplay : public platform::DisplayDriver {
public:
    // Both pointers refer to variables of the test, which must outlive this driver.
    ClipboardDisplay(std::vector<std::optional<std::wstring>>* published, std::optional<std::wstring>* foreign)
        : m_published(published), m_foreign(foreign) {}
    const char* Name() const override { return "clipboard-test"; }
    SIZE ScreenSize() const override { return SIZE{100, 100}; }
    void WindowChanged(HWND) override {}
    void SurfaceChanged(HWND) override {}
    void WindowDestroyed(HWND) override {}
    std::shared_ptr<platform::Surface> Screenshot() override { return nullptr; }
    platform::WindowGrab GrabWindow(HWND) override { return {}; }
    // An empty optional is recorded as well; it means the clipboard was closed with no text in it.
    void ClipboardPublished(const std::optional<std::wstring>& text) override { m_published->push_back(text); }
    std::optional<std::wstring> ForeignClipboardText() override {
        ++asked;
        return *m_foreign;
    }
    // Counts the requests for foreign text, so a test can show that none were made.
    int asked = 0;

private:
    std::vector<std::optional<std::wstring>>* m_published;
    std::optional<std::wstring>* m_foreign;
};

class ClipboardTest : public ::testing::Test {
protected:
    // The window member is constructed with the fixture, before this runs.
    void SetUp() override { platform::SelectDisplay(platform::MakeHeadlessDisplay(200, 150)); }
    TestWindow window;
};

TEST_F(ClipboardTest, WideTextRoundTripsAndIsReadAsUtf8Too) {
    ASSERT_TRUE(OpenClipboard(window));
    ASSERT_TRUE(EmptyClipboard());
    HGLOBAL block = WideBlock(L"Grüße \U0001F600");
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, block), block);
    ASSERT_TRUE(CloseClipboard());
    // Closing does not end ownership: the window that was named when the clipboard was opened and
    // emptied remains the owner.
    EXPECT_EQ(GetClipboardOwner(), window.Get());

    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    // Only wide text was stored; the narrow format is offered because it can be converted from it.
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_BITMAP));
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), block);
    EXPECT_EQ(WideOf(GetClipboardData(CF_UNICODETEXT)), L"Grüße \U0001F600");
    // The literal is split before the e because that letter is also a hex digit and would
    // otherwise be read as part of the \x9F escape.
    EXPECT_EQ(NarrowOf(GetClipboardData(CF_TEXT)), "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80");
    EXPECT_EQ(GetClipboardData(CF_BITMAP), nullptr);
    EXPECT_TRUE(CloseClipboard());
}

TEST_F(ClipboardTest, Utf8TextGivesWideTextAndEmptyingFreesTheBlocks) {
    ASSERT_TRUE(OpenClipboard(window));
    ASSERT_TRUE(EmptyClipboard());
    HGLOBAL block = NarrowBlock("caf\xC3\xA9");
    ASSERT_EQ(SetClipboardData(CF_TEXT, block), block);
    // Conversion already works while the clipboard is still open, before anything is published.
    EXPECT_EQ(WideOf(GetClipboardData(CF_UNICODETEXT)), L"café");
    // A second block of the same format replaces (and frees) the first.
    HGLOBAL second = NarrowBlock("tea");
    ASSERT_EQ(SetClipboardData(CF_TEXT, second), second);
    // A size of zero shows that the handle no longer names a live block.
    EXPECT_EQ(GlobalSize(block), 0u);
    // The wide text was already read once for the first block, so this also checks that no old
    // conversion is kept.
    EXPECT_EQ(WideOf(GetClipboardData(CF_UNICODETEXT)), L"tea");
    ASSERT_TRUE(EmptyClipboard());
    EXPECT_EQ(GlobalSize(second), 0u);
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
    EXPECT_TRUE(CloseClipboard());
}

TEST_F(ClipboardTest, TextWithoutTerminatorIsReadWithinItsBlock) {
    ASSERT_TRUE(OpenClipboard(window));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_NE(SetClipboardData(CF_UNICODETEXT, WideBlock(L"abc", false)), nullptr);
    HANDLE narrow = GetClipboardData(CF_TEXT);
    ASSERT_NE(narrow, nullptr);
    // Three letters plus the zero that the conversion adds, although the source block had none.
    EXPECT_EQ(GlobalSize(narrow), 4u);
    EXPECT_EQ(NarrowOf(narrow), "abc");
    EXPECT_TRUE(CloseClipboard());
}

TEST_F(ClipboardTest, CallsWithoutTheClipboardOpenFail) {
    int dummy = 0;
    struct Case {
        const char* what;
        std::function<bool()> call;
        DWORD error;
    };
    const std::vector<Case> cases = {
        {"EmptyClipboard", [] { return EmptyClipboard() != FALSE; }, ERROR_CLIPBOARD_NOT_OPEN},
        {"CloseClipboard", [] { return CloseClipboard() != FALSE; }, ERROR_CLIPBOARD_NOT_OPEN},
        {"SetClipboardData", [] { return SetClipboardData(CF_TEXT, NarrowBlock("x")) != nullptr; },
         ERROR_CLIPBOARD_NOT_OPEN},
        {"GetClipboardData", [] { return GetClipboardData(CF_TEXT) != nullptr; }, ERROR_CLIPBOARD_NOT_OPEN},
    };
    for (const Case& c : cases) {
        // Clearing the error first ensures that the code read below was set by this call.
        SetLastError(0);
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    // A window that is gone cannot open it.
    HWND stale = nullptr;
    {
        // The handle is copied out before the inner scope destroys the window, which leaves a
        // value that names no window.
        TestWindow gone;
        stale = gone;
    }
    SetLastError(0);
    EXPECT_FALSE(OpenClipboard(stale));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    // Open, a pointer that is no global block is refused and stays the caller's.
    ASSERT_TRUE(OpenClipboard(window));
    SetLastError(0);
    EXPECT_EQ(SetClipboardData(CF_TEXT, &dummy), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // A null handle adds no format either, as the next check confirms.
    EXPECT_EQ(SetClipboardData(CF_TEXT, nullptr), nullptr);
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_TRUE(CloseClipboard());
}

TEST_F(ClipboardTest, OneThreadAtATimeHasItOpen) {
    ASSERT_TRUE(OpenClipboard(window));
    EXPECT_EQ(GetOpenClipboardWindow(), window.Get());
    BOOL opened = TRUE;
    DWORD error = 0;
    // Joining at once makes the captured results readable without a race. The error is read inside
    // the thread because each thread has its own last error.
    std::thread([&] {
        opened = OpenClipboard(nullptr);
        error = GetLastError();
    }).join();
    EXPECT_FALSE(opened);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ASSERT_TRUE(CloseClipboard());
    EXPECT_EQ(GetOpenClipboardWindow(), nullptr);
    std::thread([&] {
        opened = OpenClipboard(nullptr);
        // The thread closes what it opened before it ends, so the clipboard is not left held.
        if (opened) CloseClipboard();
    }).join();
    EXPECT_TRUE(opened);
}

TEST_F(ClipboardTest, TextGoesToTheDisplayOnCloseAndAnotherProgramsTextIsRead) {
    std::vector<std::optional<std::wstring>> published;
    std::optional<std::wstring> foreign = L"from elsewhere";
    auto driver = std::make_unique<ClipboardDisplay>(&published, &foreign);
    // The driver is moved into SelectDisplay, so this plain pointer is valid only until another
    // display is selected.
    ClipboardDisplay* display = driver.get();
    platform::SelectDisplay(std::move(driver));

    // Nothing of this process's: the other program's text is read, as both formats.
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    ASSERT_TRUE(OpenClipboard(window));
    EXPECT_EQ(WideOf(GetClipboardData(CF_UNICODETEXT)), L"from elsewhere");
    EXPECT_EQ(NarrowOf(GetClipboardData(CF_TEXT)), "from elsewhere");
    ASSERT_TRUE(CloseClipboard());
    EXPECT_TRUE(published.empty());  // reading publishes nothing

    ASSERT_TRUE(OpenClipboard(window));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_NE(SetClipboardData(CF_TEXT, NarrowBlock("ours")), nullptr);
    EXPECT_TRUE(published.empty());  // not before the clipboard closes
    ASSERT_TRUE(CloseClipboard());
    ASSERT_EQ(published.size(), 1u);
    // The text was set as narrow, yet the display receives it as wide.
    EXPECT_EQ(published.back(), std::optional<std::wstring>(L"ours"));

    // While this process holds the clipboard, the display is not asked.
    const int asked = display->asked;
    ASSERT_TRUE(OpenClipboard(window));
    EXPECT_EQ(WideOf(GetClipboardData(CF_UNICODETEXT)), L"ours");
    ASSERT_TRUE(EmptyClipboard());
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
    ASSERT_TRUE(CloseClipboard());
    // Neither reading our own text nor finding our emptied clipboard led to a request, so an empty
    // clipboard of ours does not fall back to foreign text.
    EXPECT_EQ(display->asked, asked);
    ASSERT_EQ(published.size(), 2u);
    EXPECT_EQ(published.back(), std::nullopt);  // emptied

    // Another program takes the clipboard: ours is dropped and theirs is read.
    ASSERT_TRUE(OpenClipboard(window));
    ASSERT_TRUE(EmptyClipboard());
    HGLOBAL block = NarrowBlock("ours again");
    ASSERT_NE(SetClipboardData(CF_TEXT, block), nullptr);
    ASSERT_TRUE(CloseClipboard());
    // The foreign text is changed before the takeover is announced, so a read after it finds the
    // new text.
    foreign = L"theirs";
    platform::ClipboardTakenByOther();
    EXPECT_EQ(GlobalSize(block), 0u);
    EXPECT_EQ(GetClipboardOwner(), nullptr);
    ASSERT_TRUE(OpenClipboard(window));
    EXPECT_EQ(NarrowOf(GetClipboardData(CF_TEXT)), "theirs");
    ASSERT_TRUE(CloseClipboard());

    // With our block dropped and no foreign text left, there is nothing to offer in any text
    // format.
    foreign.reset();
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
    // Replaces the test driver while the variables it points to still exist.
    platform::SelectDisplay(platform::MakeHeadlessDisplay(200, 150));
}

}  // namespace
