/*
 * Switches one parent window between a category menu and three tool lists, and gives each view its
 * own stored window rectangle. CreateChildLists builds the menu and the lists, reads the
 * rectangles and then starts the tool manager with this object as its listener. A click on a
 * category saves the current rectangle, hides the menu and shows the list of the same index;
 * OnBack brings the menu back. The manager's events arrive through IJovList and are passed on to
 * every list. m_currentView says which rectangle the parent's present size belongs to, so it has
 * to be saved before the view changes.
 */
#include "jovixserv/skin/SkinListCtrl.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "jovixserv/common/Settings.h"
#include "jovixserv/common/TracePoint.h"
#include "jovixserv/engine/link/DidiCommunication.h"
#include "jovixserv/skin/SkinBaseDialog.h"
#include "jovixserv/skin/ToolListResources.h"
#include "platform/kernel/Text.h"

namespace {

constexpr DWORD kMenuStyle = WS_CHILD | WS_VISIBLE | LVS_NOSCROLL | LVS_SINGLESEL;  // 0x50002004
constexpr DWORD kListStyle = WS_CHILD | LVS_AUTOARRANGE | LVS_SINGLESEL;          // 0x40000104, hidden
// Track-select, one-click activation and info tips: the main window's category tips arrive
// through LVN_GETINFOTIP.
constexpr DWORD kMenuExStyle = LVS_EX_INFOTIP | LVS_EX_ONECLICKACTIVATE | LVS_EX_TRACKSELECT;  // 0x448
static_assert(kMenuStyle == 0x50002004 && kListStyle == 0x40000104 && kMenuExStyle == 0x448);

// A stored rectangle further out than this is not a window's.
constexpr LONG kMaxCoordinate = 1 << 20;

struct ListSpec {
    UINT id;
    std::set<int> types;
};
// In creation order; list index 2, 1, 0.
const ListSpec kLists[CSkinListCtrl::kListCount] = {
    {1022, {JOV_DOWNLOADING, JOV_ACCESSORY, JOV_ANIMATION, JOV_GAME, JOV_DANCE, JOV_GET_NEW_TOOLS, JOV_CONNECTING, JOV_BACK}},
    {1023, {JOV_DOWNLOADING, JOV_MUSIC, JOV_GET_NEW_TOOLS, JOV_CONNECTING, JOV_BACK}},
    {1024, {JOV_DOWNLOADING, JOV_BASIC_MUSIC, JOV_GET_NEW_TOOLS, JOV_CONNECTING, JOV_BACK}},
};

std::string ViewValueName(int view) {
    // The longest int takes 11 characters, which makes 27 with the fixed text, so 32 bytes always
    // suffice.
    char name[32];
    std::snprintf(name, sizeof name, "JovListView%d_Rect", view);
    return name;
}

// A 16-byte value read whole: a shorter value (which would fill only part of the rectangle)
// or a rectangle no window has counts as missing.
bool ReadRect(const std::string& name, RECT& rect) {
    // The value is read twice, over zeros and over 0xFF bytes, and bytes that the read didn't fill
    // then differ. An 8-byte value would leave right and bottom at 0 in one copy and -1 in the
    // other, so the comparison rejects it.
    RECT low{};
    RECT high{};
    std::memset(&low, 0x00, sizeof low);
    std::memset(&high, 0xFF, sizeof high);
    if (!RegGetBinary(name.c_str(), &low, sizeof low) || !RegGetBinary(name.c_str(), &high, sizeof high)) return false;
    if (std::memcmp(&low, &high, sizeof low) != 0) return false;
    // The limit also keeps widths and heights worked out from these values well inside a LONG. On
    // failure `rect` is left as it was, which ReadViewRects relies on.
    for (LONG v : {low.left, low.top, low.right, low.bottom})
        if (v < -kMaxCoordinate || v > kMaxCoordinate) return false;
    rect = low;
    return true;
}

}  // namespace

CSkinListCtrl::CSkinListCtrl(CClientHost* client, CDidiCommunication* link, std::string userName)
    : m_link(link),
      m_manager(MakeComObject<CJovManager>(client, link, std::move(userName))),
      m_messageBox([](HWND owner, const char* text, const char* caption, UINT type) {
          return ::MessageBoxW(owner, platform::Utf8ToWide(text).c_str(), platform::Utf8ToWide(caption).c_str(), type);
      }) {}

CSkinListCtrl::~CSkinListCtrl() {
    // The callback is cleared first, so that the link can't call into an object being taken down.
    if (m_link != nullptr) m_link->SetToolStatusCallback(nullptr);
    m_manager.Release();
    // Destroying the window here, while the object is still a CSkinListCtrl, lets its own
    // PostNcDestroy run and save the view rectangles.
    if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) DestroyWindow();
    for (auto& list : m_lists) list.reset();
}

HRESULT CSkinListCtrl::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // Only IUnknown is answered. The cast goes through IJovList each time, so every query gives
    // the same pointer.
    if (!IsEqualIID(riid, IID_IUnknown)) return E_NOINTERFACE;
    *object = static_cast<IUnknown*>(static_cast<IJovList*>(this));
    AddRef();
    return S_OK;
}

HRESULT CSkinListCtrl::CreateChildLists(ISkinListNotify* owner, IEngine* engine, CWnd* parent, RECT rect) {
    if (parent == nullptr || parent->GetSafeHwnd() == nullptr) return TRACE_POINT().Check(E_POINTER);
    // The category menu.
    m_parent = parent;
    if (!CListCtrl::Create(kMenuStyle, rect, parent, kContainerId)) return TRACE_POINT().Check(E_FAIL);
    SetUpMenu();
    // A parent that isn't a skinned dialog is accepted too; the menu and lists are then simply not
    // laid out by anchors.
    auto* skin = dynamic_cast<CSkinBaseDialog*>(parent);
    if (skin != nullptr) skin->AddWindowPart(this, SKIN_STRETCH, SKIN_STRETCH);
    // The three lists, kept by list index (ids 1024, 1023, 1022).
    for (const ListSpec& spec : kLists) {
        auto list = std::make_unique<CDovivIconListCtrl>();
        list->SetMessageBox(m_messageBox);
        // The hook runs after the message box is set and before Init and Create, so it can still
        // change what these two will use.
        if (m_listSetup) m_listSetup(*list);
        // A list that fails here or in Create is only traced and still takes its slot, so later
        // code has to check for a window before showing it.
        TRACE_POINT().Check(list->Init(m_manager, engine, static_cast<IDovivListCtrlNotify*>(this), spec.types));
        if (!list->Create(kListStyle, rect, parent, spec.id)) TRACE_POINT().Check(E_FAIL);
        else if (skin != nullptr) skin->AddWindowPart(list->GetWindow(), SKIN_STRETCH, SKIN_STRETCH);
        m_lists[static_cast<size_t>(1024 - spec.id)] = std::move(list);
    }
    // The view sizes.
    ReadViewRects();
    // The tool manager, with this container as its listener.
    const HRESULT hr = TRACE_POINT().Check(m_manager->Init(m_hWnd, engine, static_cast<IJovList*>(this)));
    // The owner hears of the lists' events from here on.
    m_owner = owner;
    return hr;
}

void CSkinListCtrl::SetUpMenu() {
    CListCtrl::SetBkColor(RGB(0, 0, 0));
    CNoFlickerListCtrl::SetBkColor(RGB(0, 0, 0));
    SetExtendedStyle(LVS_EX_DOUBLEBUFFER);
    // The present styles are read back and combined, since setting the extended style replaces the
    // whole set and would drop double buffering.
    SetExtendedStyle(GetExtendedStyle() | kMenuExStyle);
    SetHotCursor(::LoadCursorW(nullptr, IDC_HAND));
    SetIconSpacing(56, 56);
    // The work area is 224 x 56, which at a spacing of 56 makes four columns and one row, so the
    // three categories sit side by side.
    const RECT area{70, 10, 70 + 224, 10 + 56};
    SetWorkAreas(1, &area);
    m_images = std::make_unique<CImageList>();
    m_images->Create(50, 50, ILC_COLOR24 | ILC_MASK, 0, 1);
    for (WORD id = IDB_CATEGORY_FIRST; id <= IDB_CATEGORY_LAST; ++id) {
        HBITMAP bitmap = LoadBitmapW(nullptr, MAKEINTRESOURCEW(id));
        if (bitmap == nullptr || ImageList_Add(m_images->GetSafeHandle(), bitmap, nullptr) < 0) {
            LogError(TRACE_POINT(), E_FAIL, L"Category bitmap %d is missing", static_cast<int>(id));
            // A blank image stands in for a missing bitmap. Without it every later picture would
            // move down one index and appear on the wrong category.
            m_images->SetImageCount(static_cast<UINT>(m_images->GetImageCount() + 1));
        }
        // The image list keeps its own copy of the pixels, so the bitmap can go.
        if (bitmap != nullptr) DeleteObject(bitmap);
    }
    SetImageList(m_images.get(), LVSIL_NORMAL);
    // Menu item i shows list i: item 0 the picture of bitmap 236, item 2 that of 234.
    InsertItem(0, L"", 2);
    InsertItem(1, L"", 1);
    InsertItem(2, L"", 0);
}

void CSkinListCtrl::ReadViewRects() {
    RECT start{};
    m_parent->GetWindowRect(&start);
    // The parent's present rectangle is the default for every view; a missing or rejected value
    // leaves it in place.
    m_viewRects.fill(start);
    m_currentView = kMenuView;
    for (int view = 0; view <= kMenuView; ++view) {
        const std::string name = ViewValueName(view);
        RECT& r = m_viewRects[static_cast<size_t>(view)];
        ReadRect(name, r);
        // An inverted rectangle has a negative width and is widened here as well. The corrected
        // rectangle is written back at once, so the final read below finds it.
        if (r.right - r.left < kMinWidth) {
            r.right = r.left + kMinWidth;
            RegSetBinary(name.c_str(), &r, sizeof r);
        }
        if (r.bottom - r.top < kMinHeight) {
            r.bottom = r.top + kMinHeight;
            RegSetBinary(name.c_str(), &r, sizeof r);
        }
        ReadRect(name, r);
    }
}

void CSkinListCtrl::SaveViewRects() {
    for (int view = 0; view <= kMenuView; ++view) {
        const RECT& r = m_viewRects[static_cast<size_t>(view)];
        RegSetBinary(ViewValueName(view).c_str(), &r, sizeof r);
    }
}

void CSkinListCtrl::KeepCurrentRect() {
    // Once the parent window is gone, the last rectangle kept for the view stays as it is.
    if (m_currentView < 0 || m_currentView > kMenuView || m_parent == nullptr || !::IsWindow(m_parent->GetSafeHwnd()))
        return;
    m_parent->GetWindowRect(&m_viewRects[static_cast<size_t>(m_currentView)]);
}

void CSkinListCtrl::ResizeParentTo(int view) {
    const RECT& r = m_viewRects[static_cast<size_t>(view)];
    // Only the size is applied. The stored left and top are not used here, so the dialog stays
    // where the user has moved it.
    m_parent->SetWindowPos(nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
}

void CSkinListCtrl::OnCategoryClick(POINT point) {
    LVHITTESTINFO info{};
    info.pt = point;
    const int item = SubItemHitTest(&info);
    // A click beside the icons gives -1 and changes nothing.
    if (item < 0 || item >= kListCount || m_parent == nullptr) return;
    // This has to come before m_currentView changes; otherwise the menu's size would be stored as
    // the list's.
    KeepCurrentRect();
    ShowWindow(SW_HIDE);
    m_currentView = item;
    ResizeParentTo(item);
    ::RedrawWindow(m_parent->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    // The redraw above erases the parent, which also renders a skinned dialog's background images.
    // The one below paints the children once the window order is right.
    CSkinBaseDialog::RestoreZOrder();
    ::RedrawWindow(m_parent->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    if (CDovivIconListCtrl* list = GetList(item); list != nullptr && list->GetSafeHwnd() != nullptr) {
        list->ShowWindow(SW_SHOW);
        list->SetFocus();
    }
}

void CSkinListCtrl::FocusCurrentList() {
    CDovivIconListCtrl* list = GetList(m_currentView);
    if (list == nullptr || list->GetSafeHwnd() == nullptr || !list->IsWindowVisible()) return;
    ::SetActiveWindow(m_parent != nullptr ? m_parent->GetSafeHwnd() : list->GetSafeHwnd());
    list->SetFocus();
}

BOOL CSkinListCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message != WM_NOTIFY || lParam == 0) return CNoFlickerListCtrl::OnChildNotify(message, wParam, lParam, result);
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    switch (header->code) {
        case NM_CLICK:
            OnCategoryClick(reinterpret_cast<const NMITEMACTIVATE*>(lParam)->ptAction);
            *result = 0;
            return TRUE;
        case LVN_ITEMCHANGING: {
            // The menu never shows a selected item.
            const auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
            *result = (change->uChanged & LVIF_STATE) != 0 && (change->uNewState & LVIS_SELECTED) != 0 ? TRUE : FALSE;
            return TRUE;
        }
        // FALSE leaves the notification to the parent, which is how the info tip requests reach
        // it.
        default: return FALSE;
    }
}

void CSkinListCtrl::PostNcDestroy() {
    // The parent's rectangle is taken a last time, so a resize since the last view change is saved
    // too.
    KeepCurrentRect();
    if (m_currentView >= 0) SaveViewRects();
    CNoFlickerListCtrl::PostNcDestroy();
}

HRESULT CSkinListCtrl::SuspendAccessories() { return m_manager->SuspendAccessories(); }

HRESULT CSkinListCtrl::ResumeAccessories() { return m_manager->ResumeAccessories(); }

// ---- IJovList ----

template <class Call>
HRESULT CSkinListCtrl::ForEachList(Call&& call) {
    // A failing list is traced and the rest still get the call. The result is always S_OK, so the
    // caller never learns of a single list's failure. Slots not yet filled are skipped.
    for (auto& list : m_lists) {
        if (list) TRACE_POINT().Check(call(*list));
    }
    return S_OK;
}

HRESULT CSkinListCtrl::OnError() {
    const std::string text = CDovivIconListCtrl::ErrorText();
    if (m_messageBox) m_messageBox(m_hWnd, text.c_str(), "ERROR", MB_OK);
    return S_OK;
}

HRESULT CSkinListCtrl::OnItemAdded(CJovItem* item) {
    if (item == nullptr) return TRACE_POINT().Check(E_POINTER);
    // The item goes to all three lists; each was given its own set of types in Init.
    return ForEachList([&](CDovivIconListCtrl& list) { return list.OnItemAdded(item); });
}

HRESULT CSkinListCtrl::OnItemUpdated(CJovItem* item) {
    if (item == nullptr) return TRACE_POINT().Check(E_POINTER);
    return ForEachList([&](CDovivIconListCtrl& list) { return list.OnItemUpdated(item); });
}

HRESULT CSkinListCtrl::OnItemReplaced(CJovItem* oldItem, CJovItem* newItem) {
    if (oldItem == nullptr || newItem == nullptr) return TRACE_POINT().Check(E_POINTER);
    return ForEachList([&](CDovivIconListCtrl& list) { return list.OnItemReplaced(oldItem, newItem); });
}

HRESULT CSkinListCtrl::OnItemActivated(CJovItem* item) {
    if (item == nullptr) return TRACE_POINT().Check(E_POINTER);
    return ForEachList([&](CDovivIconListCtrl& list) { return list.OnItemActivated(item); });
}

HRESULT CSkinListCtrl::OnItemDeactivated(CJovItem* item) {
    if (item == nullptr) return TRACE_POINT().Check(E_POINTER);
    return ForEachList([&](CDovivIconListCtrl& list) { return list.OnItemDeactivated(item); });
}

HRESULT CSkinListCtrl::OnItemRemoved(CJovItem* item) {
    if (item == nullptr) return TRACE_POINT().Check(E_POINTER);
    return ForEachList([&](CDovivIconListCtrl& list) { return list.OnItemRemoved(item); });
}

HRESULT CSkinListCtrl::OnResumeRequested() {
    // m_owner is set only after the manager's Init, so a request made during start-up reaches the
    // lists alone.
    if (m_owner != nullptr) TRACE_POINT().Check(m_owner->OnResume());
    return ForEachList([&](CDovivIconListCtrl& list) { return list.OnResumeRequested(); });
}

HRESULT CSkinListCtrl::Clear() {
    return ForEachList([&](CDovivIconListCtrl& list) { return list.Clear(); });
}

// ---- IDovivListCtrlNotify ----

HRESULT CSkinListCtrl::OnBack() {
    // The size is stored under the list's index before the menu becomes the current view.
    KeepCurrentRect();
    m_currentView = kMenuView;
    if (m_parent != nullptr) {
        ResizeParentTo(kMenuView);
        CSkinBaseDialog::RestoreZOrder();
        ::RedrawWindow(m_parent->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        ::RedrawWindow(m_parent->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    }
    // The menu is shown last, once the parent has its size and has been repainted.
    ShowWindow(SW_SHOW);
    return S_OK;
}

// ---- ILibraryDlgNotify ----

HRESULT CSkinListCtrl::OnDidiUploaded() {
    // No list is touched here; the refresh is left to the manager, which reports to this object as
    // its listener.
    m_manager->Refresh();
    return S_OK;
}

HRESULT CSkinListCtrl::OnLibraryLoaded() {
    m_manager->Refresh();
    return S_OK;
}
