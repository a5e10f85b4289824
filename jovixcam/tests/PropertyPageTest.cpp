// The property pages against the filter, with and without the main program's owner window:
// their dialogs on a headless screen, clicked with injected mouse input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jovixcam/CamMessages.h"
#include "jovixcam/CamPageResources.h"
#include "jovixcam/DovivCamGuids.h"
#include "jovixcam/VirtualCamFilter.h"
#include "platform/dshow/CreateObject.h"
#include "jovixcam/VirtualCamPinPropertyPage.h"
#include "jovixcam/VirtualCamPropertyPage.h"
#include "platform/com/TaskMem.h"
#include "platform/dshow/DShow.h"
#include "platform/gdi/Png.h"
#include "testing/TempDir.h"
#include "platform/user/tests/ControlsTestSupport.h"

using namespace testing_support;

namespace {

// The main program's owner window: answers the dialog query and records the requests.
struct Owner {
    struct Request {
        WPARAM from;
        LPARAM bit;
    };
    // The callback reads this at the time of the query, so it has to be set before a page asks.
    static inline DWORD mask = 0;
    static inline std::vector<Request> shown;
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_CAM_QUERY_DIALOGS) return static_cast<LRESULT>(mask);
        if (message == WM_CAM_SHOW_DIALOG) {
            // wParam carries the window the request came from and lParam the single bit of the
            // wanted dialog.
            shown.push_back({wParam, lParam});
            return 0;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    // Both statics outlive an Owner, so the constructor sets the mask and drops the requests left
    // by an earlier test before the window exists.
    explicit Owner(DWORD offered) {
        mask = offered;
        shown.clear();
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = Proc;
        windowClass.lpszClassName = L"OwnerOfTheCamera";
        // The class is not unregistered, so a later Owner may find the name taken. The result is
        // ignored because the earlier registration has the same procedure and still serves.
        RegisterClassW(&windowClass);
        hwnd = CreateWindowExW(0, L"OwnerOfTheCamera", kCamOwnerTitle, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                               nullptr, nullptr);
    }
    // The title must vanish with the Owner: the test without an owner depends on no such window
    // being left from another test.
    ~Owner() { DestroyWindow(hwnd); }
    std::vector<LPARAM> Bits() const {
        std::vector<LPARAM> bits;
        for (const Request& r : shown) bits.push_back(r.bit);
        return bits;
    }
    HWND hwnd;
};

// Creates a page and keeps two views of the one object: the COM interface the frame would use, and
// the class pointer through which the tests reach the dialog and its buttons.
template <class Page>
struct Made {
    Made() {
        CUnknown* created = nullptr;
        // The assignment inside the lambda keeps the raw object pointer on its way to
        // CreateObject, which fills `page` with the requested interface.
        CreateObject([&](HRESULT* hr) { return created = Page::CreateInstance(nullptr, hr); }, IID_IPropertyPage,
                     page);
        // Goes down from CUnknown to the concrete page, then implicitly up to the base class
        // shared by both pages, so the tests can treat them alike.
        self = static_cast<Page*>(created);
    }
    CComPtr<IPropertyPage> page;
    // Holds no reference of its own; it is valid only while `page` keeps the object alive.
    CCamPropertyPage* self = nullptr;
};

CComPtr<IBaseFilter> MakeCamera() {
    CComPtr<IBaseFilter> filter;
    CreateObject([](HRESULT* hr) { return CVirtualCamFilter::CreateInstance(nullptr, hr); }, IID_IBaseFilter, filter);
    return filter;
}

// Takes the first pin the filter enumerates. The returned pointer holds its own reference, so the
// enumerator can go.
CComPtr<IPin> PinOf(IBaseFilter* filter) {
    CComPtr<IEnumPins> pins;
    filter->EnumPins(&pins);
    CComPtr<IPin> pin;
    pins->Next(1, &pin, nullptr);
    return pin;
}

constexpr COLORREF kFrame = RGB(0, 96, 160);  // the property frame's window
// In the frame's client pixels: 300 wide and 140 high, leaving a margin of the frame's colour on
// the sides for the picture test to sample.
constexpr RECT kPageRect{20, 30, 20 + 300, 30 + 140};

// A headless screen with the frame's window, on which the pages are activated.
class PageTest : public ::testing::Test {
protected:
    // Each test gets its own display and frame. The frame sits at (10, 10) rather than the origin,
    // so mixing up screen and client coordinates shifts results by ten pixels and shows.
    void SetUp() override {
        platform::SelectDisplay(platform::MakeHeadlessDisplay(400, 300));
        frame = std::make_unique<VisibleWindow>(0, WS_POPUP | WS_VISIBLE, RECT{10, 10, 390, 290},
                                                SolidPainter(kFrame));
        PumpPending();
    }

    // Connects the page to `object` and activates it at kPageRect, shown.
    template <class Page>
    void Open(Made<Page>& made, IUnknown* object) {
        // The order matters: the page is connected first, then given its dialog, which stays
        // hidden until Show. A failed ASSERT ends only this helper, not the calling test.
        IUnknown* objects[] = {object};
        ASSERT_EQ(made.page->SetObjects(1, objects), S_OK);
        ASSERT_EQ(made.page->Activate(*frame, &kPageRect, FALSE), S_OK);
        ASSERT_EQ(made.page->Show(SW_SHOW), S_OK);
        PumpPending();
    }

    // Button `id`'s rectangle in the frame's client pixels, as the template places it.
    static RECT TemplateRect(HWND page, RECT dialogUnits) {
        // Dialog units depend on the dialog's font, so the page's own window must do the scaling.
        // The offset then moves the result from the page's client area to the frame's.
        MapDialogRect(page, &dialogUnits);
        OffsetRect(&dialogUnits, kPageRect.left, kPageRect.top);
        return dialogUnits;
    }

    std::unique_ptr<VisibleWindow> frame;
};

// One page's expected facts. The three vectors run in parallel: index i names a button, the bit it
// must send and its place, so they need the same length.
struct PageCase {
    const char* name;
    bool pinPage;
    const wchar_t* title;
    int dialogId;
    std::vector<int> buttons;
    std::vector<DWORD> bits;
    std::vector<RECT> places;  // dialog units
};

// The buttons form a grid of 78 x 14 dialog units, with columns at 6 and 90 and rows every 18
// units. Index 2 of the filter's page, for example, is button 1003, sends
// CAM_DIALOG_CAPTURE_FILTER and starts the second row at (6, 24).
const std::vector<PageCase>& Cases() {
    static const std::vector<PageCase> cases = {
        {"filter",
         false,
         L"Doviv Properties",
         101,
         {1001, 1002, 1003, 1004, 1005, 1006},
         {CAM_DIALOG_VFW_SOURCE, CAM_DIALOG_VFW_DISPLAY, CAM_DIALOG_CAPTURE_FILTER, CAM_DIALOG_TV_TUNER,
          CAM_DIALOG_CROSSBAR, CAM_DIALOG_SECOND_CROSSBAR},
         {{6, 6, 84, 20}, {90, 6, 168, 20}, {6, 24, 84, 38}, {90, 24, 168, 38}, {6, 42, 84, 56}, {90, 42, 168, 56}}},
        {"pin",
         true,
         L"Doviv Pin Properties",
         103,
         {1007, 1008},
         {CAM_DIALOG_VFW_FORMAT, CAM_DIALOG_CAPTURE_PIN},
         {{6, 6, 84, 20}, {6, 24, 84, 38}}},
    };
    return cases;
}

// Runs `body` with the case's page, connected to the filter or its pin.
template <class Body>
void WithPage(const PageCase& c, IBaseFilter* camera, Body body) {
    // The two branches pass different Made types, so `body` has to be a generic lambda. An ASSERT
    // failing in it leaves only that lambda, and the loop over the cases goes on. The page is
    // released when `body` returns.
    if (c.pinPage) {
        Made<CVirtualCamPinPropertyPage> made;
        // The temporary pin pointer lives to the end of this full expression, so the raw pointer
        // given to `body` stays valid throughout the call.
        body(made, static_cast<IUnknown*>(PinOf(camera)));
    } else {
        Made<CVirtualCamPropertyPage> made;
        body(made, static_cast<IUnknown*>(camera));
    }
}

// The size is read before the page is activated, then compared with a live dialog, so GetPageInfo
// must work it out without a window of its own being open.
TEST_F(PageTest, PageInfoGivesTheTitleStringAndTheTemplatesSize) {
    for (const PageCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        auto camera = MakeCamera();
        WithPage(c, camera, [&](auto& made, IUnknown* object) {
            EXPECT_EQ(made.self->DialogId(), c.dialogId);
            EXPECT_EQ(made.page->GetPageInfo(nullptr), E_POINTER);
            PROPPAGEINFO info{};
            ASSERT_EQ(made.page->GetPageInfo(&info), S_OK);
            EXPECT_EQ(info.cb, sizeof info);
            EXPECT_EQ(std::wstring(info.pszTitle), c.title);
            // The title string belongs to the caller, who frees it with the COM allocator.
            CoTaskMemFree(info.pszTitle);
            // The size is the template's 176 x 68 dialog units in the dialog's own pixels.
            IUnknown* objects[] = {object};
            ASSERT_EQ(made.page->SetObjects(1, objects), S_OK);
            // With no rectangle given, the dialog keeps the size from its template, which makes
            // its client area comparable with info.size below.
            ASSERT_EQ(made.page->Activate(*frame, nullptr, FALSE), S_OK);
            RECT units{0, 0, 176, 68};
            ASSERT_TRUE(MapDialogRect(made.self->PageWindow(), &units));
            // Guards the comparison that follows: if the mapping left the units unscaled, 176
            // would equal 176 and prove nothing about pixels.
            EXPECT_GT(units.right, 176);
            EXPECT_EQ(info.size.cx, units.right);
            EXPECT_EQ(info.size.cy, units.bottom);
            RECT client{};
            GetClientRect(made.self->PageWindow(), &client);
            EXPECT_EQ(client.right, info.size.cx);
            EXPECT_EQ(client.bottom, info.size.cy);
        });
    }
}

// Walks through the states of a page: no dialog, hidden, shown, hidden again, moved, destroyed and
// made anew, with the calls that are refused in some of them.
TEST_F(PageTest, ActivateMakesTheDialogInTheFramesWindowAndDeactivateDestroysIt) {
    Made<CVirtualCamPropertyPage> made;
    auto camera = MakeCamera();
    IUnknown* objects[] = {camera};
    ASSERT_EQ(made.page->SetObjects(1, objects), S_OK);
    // The refused call must leave no dialog behind, which the E_UNEXPECTED from Show confirms.
    EXPECT_EQ(made.page->Activate(nullptr, &kPageRect, FALSE), E_INVALIDARG);
    EXPECT_EQ(made.page->Show(SW_SHOW), E_UNEXPECTED);
    ASSERT_EQ(made.page->Activate(*frame, &kPageRect, FALSE), S_OK);
    // A page has at most one dialog; a second Activate without a Deactivate between is refused.
    EXPECT_EQ(made.page->Activate(*frame, &kPageRect, FALSE), E_UNEXPECTED);
    HWND page = made.self->PageWindow();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(GetParent(page), static_cast<HWND>(*frame));
    wchar_t className[32] = {};
    GetClassNameW(page, className, 32);
    EXPECT_STREQ(className, WC_DIALOG);
    RECT r{};
    GetWindowRect(page, &r);
    POINT topLeft{r.left, r.top};
    // GetWindowRect gives screen pixels. With the frame at (10, 10), the page's corner at screen
    // (30, 40) becomes (20, 30), the corner asked for.
    ScreenToClient(*frame, &topLeft);
    EXPECT_EQ(topLeft.x, kPageRect.left);
    EXPECT_EQ(topLeft.y, kPageRect.top);
    EXPECT_EQ(r.right - r.left, kPageRect.right - kPageRect.left);
    EXPECT_EQ(r.bottom - r.top, kPageRect.bottom - kPageRect.top);
    EXPECT_FALSE(IsWindowVisible(page));  // until the frame shows it
    EXPECT_EQ(made.page->Show(SW_SHOW), S_OK);
    EXPECT_TRUE(IsWindowVisible(page));
    EXPECT_EQ(made.page->Show(SW_HIDE), S_OK);
    EXPECT_FALSE(IsWindowVisible(page));

    // 200 x 100 differs from the 300 x 140 of the activation, so the size checks fail if Move does
    // nothing.
    const RECT moved{5, 6, 205, 106};
    EXPECT_EQ(made.page->Move(nullptr), E_POINTER);
    ASSERT_EQ(made.page->Move(&moved), S_OK);
    GetWindowRect(page, &r);
    EXPECT_EQ(r.right - r.left, 200);
    EXPECT_EQ(r.bottom - r.top, 100);

    HWND button = made.self->ButtonWindow(1001);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(GetParent(button), page);
    EXPECT_EQ(made.self->ButtonWindow(1007), nullptr);  // the pin page's
    EXPECT_EQ(made.page->Deactivate(), S_OK);
    EXPECT_FALSE(IsWindow(page));
    EXPECT_FALSE(IsWindow(button));
    EXPECT_EQ(made.self->PageWindow(), nullptr);
    // Deactivate succeeds again when there is no dialog left to destroy.
    EXPECT_EQ(made.page->Deactivate(), S_OK);
    // A page can be activated again.
    ASSERT_EQ(made.page->Activate(*frame, &kPageRect, FALSE), S_OK);
    EXPECT_TRUE(IsWindow(made.self->PageWindow()));
}

TEST_F(PageTest, ThePageForgetsItsDialogWhenTheFramesWindowGoesFirst) {
    Made<CVirtualCamPropertyPage> made;
    auto camera = MakeCamera();
    Open(made, camera);
    HWND page = made.self->PageWindow();
    // Destroying the frame destroys its child dialog without a Deactivate. The page must drop its
    // handle by itself, or Show would act on a window that is gone.
    frame.reset();
    EXPECT_FALSE(IsWindow(page));
    EXPECT_EQ(made.self->PageWindow(), nullptr);
    EXPECT_EQ(made.page->Show(SW_SHOW), E_UNEXPECTED);
    EXPECT_EQ(made.page->Deactivate(), S_OK);
}

TEST_F(PageTest, EachButtonClickedAsksTheOwnerForItsDialog) {
    // Made before the pages open and with the bits of all the buttons offered, so that each button
    // starts out enabled.
    Owner owner(0x1FF);
    ASSERT_NE(owner.hwnd, nullptr);
    for (const PageCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        auto camera = MakeCamera();
        WithPage(c, camera, [&](auto& made, IUnknown* object) {
            Open(made, object);
            EXPECT_EQ(made.page->IsPageDirty(), S_FALSE);
            for (size_t i = 0; i < c.buttons.size(); ++i) {
                SCOPED_TRACE(c.buttons[i]);
                // Emptied for each button, so a size of one proves that this click sent exactly
                // one request.
                Owner::shown.clear();
                HWND button = made.self->ButtonWindow(c.buttons[i]);
                ASSERT_NE(button, nullptr);
                EXPECT_TRUE(IsWindowEnabled(button));
                RECT r{};
                GetClientRect(button, &r);
                Click(button, POINT{r.right / 2, r.bottom / 2});
                ASSERT_EQ(Owner::shown.size(), 1u);
                EXPECT_EQ(Owner::shown[0].bit, static_cast<LPARAM>(c.bits[i]));
                EXPECT_TRUE(IsWindow(reinterpret_cast<HWND>(Owner::shown[0].from)));  // the filter's window
            }
            // The clicks marked the page as changed; Apply clears that mark, and the page can be
            // used again.
            EXPECT_EQ(made.page->IsPageDirty(), S_OK);
            EXPECT_EQ(made.page->Apply(), S_OK);
            EXPECT_EQ(made.page->IsPageDirty(), S_FALSE);
            // A press released outside the button is no click.
            Owner::shown.clear();
            HWND first = made.self->ButtonWindow(c.buttons[0]);
            Click(first, POINT{2, 2}, WM_LBUTTONDOWN, WM_MOUSEMOVE);
            // DeliverMouse takes a screen position, hence OnScreen. The point (2, 2) of the frame
            // lies outside the page, which begins at (20, 30), so the release is off the button.
            platform::DeliverMouse(OnScreen(*frame, POINT{2, 2}), WM_LBUTTONUP, 0);
            PumpPending();
            EXPECT_TRUE(Owner::shown.empty());
            // Notifications other than the click ask for nothing.
            SendMessageW(made.self->PageWindow(), WM_COMMAND, MAKEWPARAM(c.buttons[0], BN_SETFOCUS),
                         reinterpret_cast<LPARAM>(first));
            EXPECT_TRUE(Owner::shown.empty());
        });
    }
}

TEST_F(PageTest, ButtonsFollowTheDialogsTheOwnerOffers) {
    // On the filter's page this enables 1001, 1003 and 1005 and leaves 1002, 1004 and 1006
    // disabled; on the pin's page it enables 1008 but not 1007.
    Owner owner(CAM_DIALOG_VFW_SOURCE | CAM_DIALOG_CAPTURE_FILTER | CAM_DIALOG_CROSSBAR | CAM_DIALOG_CAPTURE_PIN);
    for (const PageCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        auto camera = MakeCamera();
        WithPage(c, camera, [&](auto& made, IUnknown* object) {
            Open(made, object);
            for (size_t i = 0; i < c.buttons.size(); ++i)
                EXPECT_EQ(IsWindowEnabled(made.self->ButtonWindow(c.buttons[i])) != FALSE,
                          (Owner::mask & c.bits[i]) != 0)
                    << c.buttons[i];
            // A disabled button's click asks for nothing.
            Owner::shown.clear();
            // One button per page whose bit is missing from the mask above.
            HWND off = made.self->ButtonWindow(c.pinPage ? 1007 : 1002);
            RECT r{};
            GetClientRect(off, &r);
            Click(off, POINT{r.right / 2, r.bottom / 2});
            EXPECT_TRUE(Owner::shown.empty());
            EXPECT_EQ(made.page->IsPageDirty(), S_FALSE);
        });
    }
}

// No Owner is made here, so no window answers the query and the pages must treat this as no dialog
// being offered.
TEST_F(PageTest, WithoutTheOwnerEveryButtonIsDisabledAndClicksSendNothing) {
    for (const PageCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        auto camera = MakeCamera();
        WithPage(c, camera, [&](auto& made, IUnknown* object) {
            Open(made, object);
            for (int id : c.buttons) {
                HWND button = made.self->ButtonWindow(id);
                ASSERT_NE(button, nullptr) << id;
                EXPECT_FALSE(IsWindowEnabled(button)) << id;
                RECT r{};
                GetClientRect(button, &r);
                Click(button, POINT{r.right / 2, r.bottom / 2});
            }
            // With no window to record requests, the unchanged page is the sign that no click got
            // through.
            EXPECT_EQ(made.page->IsPageDirty(), S_FALSE);
            EXPECT_EQ(made.page->Apply(), S_OK);
            EXPECT_EQ(made.page->Deactivate(), S_OK);
            // A count of zero disconnects the page, and the null array is then accepted, unlike
            // the null array with a count of one in the next test.
            EXPECT_EQ(made.page->SetObjects(0, nullptr), S_OK);
            EXPECT_EQ(made.page->Apply(), E_UNEXPECTED);  // not connected any more
        });
    }
}

TEST_F(PageTest, ConnectingNeedsTheControlInterface) {
    Made<CVirtualCamPropertyPage> made;
    EXPECT_EQ(made.page->SetObjects(1, nullptr), E_POINTER);
    IUnknown* none[] = {nullptr};
    EXPECT_EQ(made.page->SetObjects(1, none), E_POINTER);
    CComPtr<IBaseFilter> grabber;
    // The sample grabber is a filter too, but it lacks the interface the page asks for. This
    // separates a wrong kind of object from a null one.
    DShowCreateInstance(CLSID_SampleGrabber, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&grabber));
    IUnknown* other[] = {grabber};
    EXPECT_EQ(made.page->SetObjects(1, other), E_NOINTERFACE);
    // None of the refused connections may leave the page half connected; Apply answers as on a
    // page that never had an object.
    EXPECT_EQ(made.page->Apply(), E_UNEXPECTED);

    // The pin names its page.
    auto camera = MakeCamera();
    CComPtr<ISpecifyPropertyPages> specify;
    ASSERT_EQ(PinOf(camera)->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&specify)), S_OK);
    CAUUID pages{};
    ASSERT_EQ(specify->GetPages(&pages), S_OK);
    ASSERT_EQ(pages.cElems, 1u);
    EXPECT_TRUE(IsEqualGUID(pages.pElems[0], CLSID_DovivCamPinPropertyPage));
    CoTaskMemFree(pages.pElems);
}

// The frame's picture, saved as PNG and read back, shows each page's buttons where the
// template puts them and the page's plain face around them.
TEST_F(PageTest, RenderedPageShowsTheButtonsWhereTheTemplatePutsThem) {
    // All the buttons are enabled, so their captions are drawn in the normal way rather than
    // greyed.
    Owner owner(0x1FF);
    TempDir dir;
    for (const PageCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        auto camera = MakeCamera();
        WithPage(c, camera, [&](auto& made, IUnknown* object) {
            Open(made, object);
            HWND page = made.self->PageWindow();
            const std::string path = (dir.Path() / (std::string(c.name) + ".png")).string();
            auto picture = Picture(*frame);
            ASSERT_NE(picture, nullptr);
            ASSERT_TRUE(platform::SavePngFile(*picture, false, path));
            auto saved = platform::LoadPngFile(path);
            ASSERT_NE(saved, nullptr);
            const COLORREF face = GetSysColor(COLOR_BTNFACE);
            // The pixel checks tell the page from the frame by colour alone, so the two colours
            // have to differ.
            ASSERT_NE(face, kFrame);
            // Around the page the frame; inside, the page's face.
            EXPECT_EQ(saved->Get(kPageRect.left - 2, kPageRect.top - 2), Opaque(kFrame));
            // Two pixels inside the page's corner is still clear of the first button, which starts
            // 6 dialog units in.
            EXPECT_EQ(saved->Get(kPageRect.left + 2, kPageRect.top + 2), Opaque(face));
            for (size_t i = 0; i < c.buttons.size(); ++i) {
                SCOPED_TRACE(c.buttons[i]);
                const RECT place = TemplateRect(page, c.places[i]);
                RECT actual{};
                GetWindowRect(made.self->ButtonWindow(c.buttons[i]), &actual);
                // A RECT is passed as two points, its top left and bottom right corners, and taken
                // from screen pixels to the frame's client pixels.
                MapWindowPoints(nullptr, *frame, reinterpret_cast<POINT*>(&actual), 2);
                EXPECT_TRUE(EqualRect(&place, &actual));
                // The button's edge and caption are drawn in its rectangle: its top and left
                // edges, and dark pixels in its middle row.
                EXPECT_EQ(Others(*saved, face, RECT{place.left, place.top, place.right, place.top + 1}),
                          place.right - place.left);
                // More than half the height is enough for the left edge, while the top edge must
                // differ from the face along its whole width.
                EXPECT_GT(Others(*saved, face, RECT{place.left, place.top, place.left + 1, place.bottom}),
                          (place.bottom - place.top) / 2);
                const LONG middle = (place.top + place.bottom) / 2;
                // Three pixels are left out at either end so that the button's side edges cannot
                // pass for its caption.
                EXPECT_GT(Others(*saved, face, RECT{place.left + 3, middle, place.right - 3, middle + 1}), 0);
                // Just outside the button, the page's face.
                EXPECT_EQ(Others(*saved, face, RECT{place.left - 3, place.top - 3, place.right + 3, place.top - 1}),
                          0);
                // Reads the two columns at left - 3 and left - 2; the column touching the button
                // is left out.
                EXPECT_EQ(Others(*saved, face, RECT{place.left - 3, place.top, place.left - 1, place.bottom}), 0);
            }
            if (c.pinPage) {  // nothing in the second column
                // The area that holds the second column on the filter's page, checked with the
                // same units.
                EXPECT_EQ(Others(*saved, face, TemplateRect(page, RECT{90, 6, 168, 56})), 0);
            } else {  // nothing below the third row
                // The third row ends at 56 units and the template at 68, so 58 to 66 is a strip
                // inside the page below the buttons.
                EXPECT_EQ(Others(*saved, face, TemplateRect(page, RECT{6, 58, 168, 66})), 0);
            }
        });
    }
}

}  // namespace
