// The start-up dialogs on their artwork: every visible control lies on the panel (below the
// header, inside the frame), and the skinned dialogs take their artwork's size.
#include "jovixserv/app/AppResources.h"
#include "jovixserv/app/DovivCaptureDlg.h"
#include "jovixserv/app/DovivServDlg.h"
#include "jovixserv/app/LoginDlg.h"
#include "jovixserv/app/RegisterDlg.h"
#include "jovixserv/app/tests/DialogScript.h"

using namespace app_testing;

namespace {

// Margins in pixels: the header takes 28 at the top, the frame 7 on each of the other three sides.
constexpr int kHeader = 28;
constexpr int kFrame = 7;

// Visible controls of `dialog` outside its panel, by id.
std::vector<int> OffThePanel(HWND dialog) {
    RECT window{};
    ::GetWindowRect(dialog, &window);
    // All rectangles here are in screen coordinates. A 232 by 166 window at (100, 100) spans to
    // (332, 266), so its panel runs from (107, 128) to (325, 259).
    const RECT panel{window.left + kFrame, window.top + kHeader, window.right - kFrame, window.bottom - kFrame};
    std::vector<int> off;
    // Only direct children are walked, so controls inside a nested page window are not seen here;
    // the sign-up test goes through its pages itself.
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
        // A child also counts as invisible while its parent is hidden, so the dialog must already
        // be shown, or the list comes back empty whatever the layout.
        if (!::IsWindowVisible(child)) continue;
        RECT r{};
        ::GetWindowRect(child, &r);
        // A control may touch the panel's edge: with the panel's right at 325, a control ending at
        // 325 fits and one ending at 326 does not.
        if (r.left < panel.left || r.top < panel.top || r.right > panel.right || r.bottom > panel.bottom)
            off.push_back(::GetDlgCtrlID(child));
    }
    // Returning ids instead of a bool lets a failed comparison with the empty list print which
    // controls are misplaced.
    return off;
}

SIZE WindowSize(HWND hwnd) {
    RECT r{};
    ::GetWindowRect(hwnd, &r);
    return {r.right - r.left, r.bottom - r.top};
}

class LayoutTest : public AppFixture {};

}  // namespace

TEST_F(LayoutTest, LoginControlsLieOnThePanel) {
    // The script runs while DoModal is active and must end by cancelling, or the modal loop goes
    // on. Its checks are EXPECT, since a failed ASSERT would return before the cancel.
    Scripted<CLoginDlg> dialog({[](Scripted<CLoginDlg>& d) {
        EXPECT_EQ(OffThePanel(d.m_hWnd), std::vector<int>{});
        const SIZE size = WindowSize(d.m_hWnd);
        EXPECT_EQ(size.cx, 232);
        EXPECT_EQ(size.cy, 166);
        ::SendMessageW(d.m_hWnd, WM_COMMAND, IDCANCEL, 0);
    }});
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

TEST_F(LayoutTest, PropertiesControlsLieOnThePanel) {
    ASSERT_TRUE(app->CheckComponents());
    Scripted<CDovivServDlg> dialog({[](Scripted<CDovivServDlg>& d) {
        EXPECT_EQ(OffThePanel(d.m_hWnd), std::vector<int>{});
        const SIZE size = WindowSize(d.m_hWnd);
        EXPECT_EQ(size.cx, 281);
        EXPECT_EQ(size.cy, 182);
        ::SendMessageW(d.m_hWnd, WM_COMMAND, IDCANCEL, 0);
    }});
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

TEST_F(LayoutTest, SignUpControlsAndPagesLieOnThePanel) {
    Scripted<CRegisterDlg> dialog({[](Scripted<CRegisterDlg>& d) {
        EXPECT_EQ(OffThePanel(d.m_hWnd), std::vector<int>{});
        const SIZE size = WindowSize(d.m_hWnd);
        EXPECT_EQ(size.cx, 309);
        EXPECT_EQ(size.cy, 327);
        // Each page's controls inside the tab control.
        RECT tabs{};
        ::GetWindowRect(d.Tabs(), &tabs);
        // Controls on pages not currently shown are measured too, as there is no visibility check
        // in this loop and a hidden window still has a rectangle.
        for (int i = 0; i < CRegisterDlg::kPageCount; ++i) {
            HWND page = *d.Page(i);
            for (HWND child = ::GetWindow(page, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
                RECT r{};
                ::GetWindowRect(child, &r);
                // The bound is the whole tab control, its row of tabs included, and touching its
                // edge is allowed.
                EXPECT_TRUE(r.left >= tabs.left && r.right <= tabs.right && r.top >= tabs.top && r.bottom <= tabs.bottom)
                    << "page " << i << " control " << ::GetDlgCtrlID(child);
            }
        }
        d.Click(IDCANCEL);
    }});
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

TEST_F(LayoutTest, RecordingControlsLieOnThePanel) {
    Scripted<CDovivCaptureDlg> dialog(
        {[](Scripted<CDovivCaptureDlg>& d) {
            // Measuring comes before IDCANCEL is sent, while the dialog and its controls still
            // exist.
            EXPECT_EQ(OffThePanel(d.m_hWnd), std::vector<int>{});
            const SIZE size = WindowSize(d.m_hWnd);
            EXPECT_EQ(size.cx, 411);
            EXPECT_EQ(size.cy, 245);
            ::SendMessageW(d.m_hWnd, WM_COMMAND, IDCANCEL, 0);
        }},
        std::vector<std::string>{"null"}, nullptr);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}
