// The modal property frame: a dialog with a tab per page above OK, Cancel and Apply.
#include "platform/com/PropertyFrame.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/com/TaskMem.h"
#include "platform/kernel/LastError.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/Dialog.h"
#include "platform/user/Window.h"
#include "platform/user/WindowManager.h"

namespace {

constexpr int kMargin = 7;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kButtonGap = 6;
// The floor for the page area, also used when a page reports no size.
constexpr SIZE kSmallestPage{120, 60};

// The template has no controls and its size is provisional: OnInitDialog creates the controls and
// Layout sets the final size.
const DLGTEMPLATE kFrameTemplate = {WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
                                    0, 0, 0, 200, 100, L"", 8, L"MS Shell Dlg", nullptr, 0};

struct Page {
    CComPtr<IPropertyPage> page;
    std::wstring title;
    SIZE size{};
    // True between a successful Activate and the matching Deactivate; Apply, Show on selection and
    // key handling depend on it.
    bool active = false;
};

class PageSite;

// The state of one open frame. It lives on the stack of OleCreatePropertyFrame, while the dialog
// (DWLP_USER) and the site keep plain pointers to it, so both must be cleared before that function
// returns.
struct Frame {
    std::wstring caption;
    HWND owner = nullptr;
    POINT at{};
    std::vector<Page> pages;
    HWND dialog = nullptr;
    HWND tabs = nullptr;
    HWND apply = nullptr;
    RECT pageArea{};  // the display area of the tabs, in the dialog's client coordinates
    // Index into `pages`, which is also the tab index; -1 when nothing is selected.
    int current = -1;
    PageSite* site = nullptr;
};

// The site every page of the frame reports to. It outlives the frame when a page keeps it.
class PageSite final : public ComObject<ComInterface<IPropertyPageSite, IID_IPropertyPageSite>> {
public:
    explicit PageSite(LCID locale) : m_locale(locale) {}
    void Connect(Frame* frame) { m_frame = frame; }
    void Disconnect() { m_frame = nullptr; }

    HRESULT STDMETHODCALLTYPE OnStatusChange(DWORD flags) override {
        // Only the dirty bit has an effect: flags of 0x4 alone leave the button as it is. A page
        // may report after the frame or its button is gone, hence the two null checks.
        if (m_frame != nullptr && (flags & PROPPAGESTATUS_DIRTY) != 0 && m_frame->apply != nullptr)
            EnableWindow(m_frame->apply, TRUE);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetLocaleID(LCID* locale) override {
        if (locale == nullptr) return E_POINTER;
        *locale = m_locale;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPageContainer(IUnknown** container) override {
        if (container != nullptr) *container = nullptr;
        return E_NOTIMPL;  // the answer every page site gives
    }
    // S_FALSE tells the page that the frame did not use the key.
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override { return S_FALSE; }

private:
    Frame* m_frame = nullptr;
    LCID m_locale;
};

HWND MakeControl(HWND dialog, LPCWSTR windowClass, LPCWSTR text, DWORD style, RECT r, int id) {
    // For a child window the menu parameter carries the control id, which GetDlgItem and
    // WM_COMMAND use later.
    return CreateWindowExW(0, windowClass, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr,
                           nullptr);
}

// Hides the current page and shows another. A page is activated when it is first selected, not
// when the frame opens; later selections only show it again.
void Select(Frame& frame, int index) {
    if (index < 0 || index >= static_cast<int>(frame.pages.size()) || index == frame.current) return;
    if (frame.current >= 0) frame.pages[static_cast<std::size_t>(frame.current)].page->Show(SW_HIDE);
    Page& page = frame.pages[static_cast<std::size_t>(index)];
    // After a failed Activate the page still becomes current, with an empty area, and activation
    // is tried again the next time its tab is chosen.
    if (!page.active) page.active = SUCCEEDED(page.page->Activate(frame.dialog, &frame.pageArea, TRUE));
    frame.current = index;
    if (page.active) page.page->Show(SW_SHOWNORMAL);
}

// Applies every page that has something to store; false when one refused.
bool ApplyPages(Frame& frame) {
    bool applied = true;
    // IsPageDirty answers S_OK for dirty and S_FALSE for clean, both success codes, so it is
    // compared with S_OK. A refusal does not stop the loop: the remaining pages are still applied,
    // and Apply stays as it was.
    for (Page& page : frame.pages)
        if (page.active && page.page->IsPageDirty() == S_OK && FAILED(page.page->Apply())) applied = false;
    if (applied && frame.apply != nullptr) EnableWindow(frame.apply, FALSE);
    return applied;
}

// Sizes the frame from the inside out: the largest page gives the tab control, which gives the
// buttons' row and the dialog. Pages of 200x100 and 150x180 give an area of 200x180. The controls
// must exist already.
void Layout(Frame& frame) {
    SIZE largest = kSmallestPage;
    for (const Page& page : frame.pages) {
        largest.cx = std::max(largest.cx, page.size.cx);
        largest.cy = std::max(largest.cy, page.size.cy);
    }
    RECT tabsRect{0, 0, largest.cx, largest.cy};
    // TRUE turns a display area into the window rectangle around it, which can have a negative
    // left and top; the offset then moves its corner to the margin.
    SendMessageW(frame.tabs, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&tabsRect));
    OffsetRect(&tabsRect, kMargin - tabsRect.left, kMargin - tabsRect.top);
    MoveWindow(frame.tabs, tabsRect.left, tabsRect.top, tabsRect.right - tabsRect.left,
               tabsRect.bottom - tabsRect.top, FALSE);
    frame.pageArea = tabsRect;
    // FALSE goes the other way, from the placed tab window to the area inside it, which Select
    // passes to Activate.
    SendMessageW(frame.tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&frame.pageArea));

    // The least width is 3 * 75 + 2 * 6 + 2 * 7 = 251, for three buttons with their gaps and
    // margins.
    const int width = std::max(tabsRect.right + kMargin, 3 * kButtonWidth + 2 * kButtonGap + 2 * kMargin);
    const int buttonsTop = tabsRect.bottom + kMargin;
    const int height = buttonsTop + kButtonHeight + kMargin;
    const int ids[] = {IDOK, IDCANCEL, IDC_PROPERTY_FRAME_APPLY};
    for (int i = 0; i < 3; ++i) {
        // Buttons are placed from the right edge. At width 251 the right edges are 82, 163 and
        // 244, so OK spans 7 to 82, Cancel 88 to 163 and Apply 169 to 244.
        const int right = width - kMargin - (2 - i) * (kButtonWidth + kButtonGap);
        MoveWindow(GetDlgItem(frame.dialog, ids[i]), right - kButtonWidth, buttonsTop, kButtonWidth, kButtonHeight,
                   FALSE);
    }
    POINT at = frame.at;
    if (frame.owner != nullptr) ClientToScreen(frame.owner, &at);
    SetWindowPos(frame.dialog, nullptr, at.x, at.y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void OnInitDialog(Frame& frame) {
    SetWindowTextW(frame.dialog, frame.caption.c_str());
    // The 10x10 rectangles are placeholders until Layout runs. The order of creation is the order
    // the Tab key follows.
    frame.tabs = MakeControl(frame.dialog, WC_TABCONTROLW, L"", WS_TABSTOP | WS_CLIPSIBLINGS, RECT{0, 0, 10, 10},
                             IDC_PROPERTY_FRAME_TABS);
    MakeControl(frame.dialog, WC_BUTTONW, L"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, RECT{0, 0, 10, 10}, IDOK);
    MakeControl(frame.dialog, WC_BUTTONW, L"Cancel", WS_TABSTOP | BS_PUSHBUTTON, RECT{0, 0, 10, 10}, IDCANCEL);
    frame.apply = MakeControl(frame.dialog, WC_BUTTONW, L"&Apply", WS_TABSTOP | WS_DISABLED | BS_PUSHBUTTON,
                              RECT{0, 0, 10, 10}, IDC_PROPERTY_FRAME_APPLY);
    for (std::size_t i = 0; i < frame.pages.size(); ++i) {
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = frame.pages[i].title.data();
        // Tabs are inserted in the order of `pages`, so the selected tab's index can be used
        // directly as a page index.
        SendMessageW(frame.tabs, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
    }
    // Layout comes first because activating a page needs pageArea. The first page is then selected
    // by hand, as inserting tabs sends no TCN_SELCHANGE.
    Layout(frame);
    Select(frame, 0);
}

void OnDestroy(Frame& frame) {
    // The pages' windows go with the frame's: each page lets go of its own first.
    for (Page& page : frame.pages) {
        if (page.active) page.page->Deactivate();
        // Cleared so that the cleanup in OleCreatePropertyFrame does not deactivate the page a
        // second time.
        page.active = false;
    }
    frame.current = -1;
    // A page may still report a change after this; the null handle keeps the site from using the
    // destroyed button.
    frame.apply = nullptr;
}

INT_PTR CALLBACK FrameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        // Stored before OnInitDialog, since creating and moving controls can send messages back to
        // this procedure.
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        auto* frame = reinterpret_cast<Frame*>(lParam);
        frame->dialog = hwnd;
        OnInitDialog(*frame);
        return TRUE;
    }
    auto* frame = reinterpret_cast<Frame*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    // Messages that arrive before WM_INITDIALOG or after WM_DESTROY find no frame and get default
    // handling.
    if (frame == nullptr) return FALSE;
    switch (message) {
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDOK:
                    // When a page refuses, the dialog stays open so that the user can correct the
                    // input.
                    if (ApplyPages(*frame)) EndDialog(hwnd, IDOK);
                    return TRUE;
                case IDCANCEL: EndDialog(hwnd, IDCANCEL); return TRUE;
                case IDC_PROPERTY_FRAME_APPLY:
                    if (HIWORD(wParam) == BN_CLICKED) ApplyPages(*frame);
                    return TRUE;
                default: return FALSE;
            }
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            if (header->hwndFrom == frame->tabs && header->code == TCN_SELCHANGE)
                Select(*frame, static_cast<int>(SendMessageW(frame->tabs, TCM_GETCURSEL, 0, 0)));
            return TRUE;
        }
        case WM_CLOSE: EndDialog(hwnd, IDCANCEL); return TRUE;
        case WM_DESTROY:
            OnDestroy(*frame);
            SetWindowLongPtrW(hwnd, DWLP_USER, 0);
            return FALSE;
        default: return FALSE;
    }
}

// Copies the title, then frees the strings, which the page allocated for its caller. The zeroed
// struct makes the frees harmless for strings the page did not set, and `size` keeps its old value
// when GetPageInfo fails.
std::wstring TitleOf(IPropertyPage* page, SIZE& size) {
    PROPPAGEINFO info{};
    info.cb = sizeof info;
    std::wstring title;
    if (SUCCEEDED(page->GetPageInfo(&info))) {
        if (info.pszTitle != nullptr) title = info.pszTitle;
        size = info.size;
    }
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszDocString);
    CoTaskMemFree(info.pszHelpFile);
    return title;
}

}  // namespace

HRESULT OleCreatePropertyFrame(HWND owner, UINT x, UINT y, LPCOLESTR caption, ULONG objectCount, IUnknown** objects,
                               ULONG pageCount, const CLSID* pageClsids, LCID locale, DWORD, void*) {
    if (objectCount == 0) return E_INVALIDARG;
    if (objects == nullptr || (pageCount != 0 && pageClsids == nullptr)) return E_POINTER;
    for (ULONG i = 0; i < objectCount; ++i)
        if (objects[i] == nullptr) return E_POINTER;
    if (pageCount == 0) return S_OK;  // nothing to show
    InitCommonControls();  // the tabs

    Frame frame;
    // A handle that is no longer a window counts as no owner, so the position is then read as
    // screen coordinates.
    frame.owner = owner != nullptr && IsWindow(owner) ? owner : nullptr;
    frame.at = POINT{static_cast<LONG>(x), static_cast<LONG>(y)};
    frame.caption = caption != nullptr && *caption != L'\0' ? std::wstring(caption) + L" Properties"
                                                            : std::wstring(L"Properties");
    const CComPtr<PageSite> site = MakeComObject<PageSite>(locale);
    if (!site) return E_OUTOFMEMORY;
    site->Connect(&frame);

    // Replaced by the code of each page that fails; with at least one page asked for, an empty
    // list means it was set.
    HRESULT failure = E_FAIL;
    for (ULONG i = 0; i < pageCount; ++i) {
        Page page;
        HRESULT hr = CoCreateInstance(pageClsids[i], nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                                      reinterpret_cast<void**>(&page.page));
        if (SUCCEEDED(hr) && !page.page) hr = E_NOINTERFACE;
        if (SUCCEEDED(hr)) hr = page.page->SetPageSite(site);
        if (SUCCEEDED(hr)) {
            hr = page.page->SetObjects(objectCount, objects);
            // The page is dropped here, so it is told to let go of the site it was just given.
            if (FAILED(hr)) page.page->SetPageSite(nullptr);
        }
        if (FAILED(hr)) {
            failure = hr;
            continue;
        }
        // Asked only after the site and objects are set, so a page can use both when it reports
        // its title and size.
        page.title = TitleOf(page.page, page.size);
        frame.pages.push_back(std::move(page));
    }
    if (frame.pages.empty()) {
        site->Disconnect();
        return failure;
    }

    HRESULT result = S_OK;
    HWND dialog = platform::CreateDialogHidden(nullptr, &kFrameTemplate, frame.owner, FrameProc,
                                               reinterpret_cast<LPARAM>(&frame));
    if (dialog == nullptr) {
        const DWORD error = GetLastError();
        // HRESULT_FROM_WIN32(0) would be S_OK, so a missing error code becomes E_FAIL.
        result = error != 0 ? HRESULT_FROM_WIN32(error) : E_FAIL;
    } else {
        platform::RunModalDialog(dialog, [&frame, dialog](MSG* msg) -> BOOL {
            // The current page sees key messages first, so its own shortcuts win over the dialog's
            // handling of Tab, Enter and Esc.
            if (frame.current >= 0 && msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST) {
                Page& page = frame.pages[static_cast<std::size_t>(frame.current)];
                if (page.active && page.page->TranslateAccelerator(msg) == S_OK) return TRUE;
            }
            return IsDialogMessageW(dialog, msg);
        });
    }
    // Disconnected before the pages are released, because a page may keep the site after `frame`
    // is gone.
    site->Disconnect();
    for (Page& page : frame.pages) {
        // After a normal close OnDestroy has already cleared `active`, so this does nothing then.
        // Emptying the objects and the site makes the page drop its references, even if someone
        // else still holds the page.
        if (page.active) page.page->Deactivate();
        page.page->SetObjects(0, nullptr);
        page.page->SetPageSite(nullptr);
    }
    return result;
}
