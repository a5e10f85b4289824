#include "jovixcam/CamPropertyPage.h"

#include <cwchar>

#include "platform/com/TaskMem.h"
#include "platform/kernel/LastError.h"
#include "platform/user/Window.h"
#include "platform/user/WindowManager.h"

namespace {

constexpr wchar_t kPageClass[] = L"DovivCamPage";
constexpr wchar_t kButtonClass[] = L"DovivCamButton";

int DuX(int du) { return du * 6 / 4; }
int DuY(int du) { return du * 13 / 8; }

}  // namespace

CCamPropertyPage::CCamPropertyPage(const wchar_t* name, IUnknown* outer, int dialogId, const wchar_t* title,
                                   std::vector<Button> buttons)
    : CUnknown(name, outer), m_dialogId(dialogId), m_title(title), m_buttons(std::move(buttons)) {}

CCamPropertyPage::~CCamPropertyPage() { Deactivate(); }

HRESULT CCamPropertyPage::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IPropertyPage)) return GetInterface(static_cast<IPropertyPage*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
}

HRESULT CCamPropertyPage::SetPageSite(IPropertyPageSite* site) {
    m_site = site;
    return S_OK;
}

HRESULT CCamPropertyPage::SetObjects(ULONG count, IUnknown** objects) {
    if (count == 0) {  // disconnect
        m_control.Release();
        return S_OK;
    }
    if (objects == nullptr || objects[0] == nullptr) return E_POINTER;
    CComPtr<IVirtualCamControl> control;
    if (FAILED(objects[0]->QueryInterface(IID_IVirtualCamControl, reinterpret_cast<void**>(&control))) || !control)
        return E_NOINTERFACE;
    m_control = control;
    return S_OK;
}

HRESULT CCamPropertyPage::GetPageInfo(PROPPAGEINFO* info) {
    if (info == nullptr) return E_POINTER;
    const size_t bytes = (std::wcslen(m_title) + 1) * sizeof(wchar_t);
    auto* title = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (title == nullptr) return E_OUTOFMEMORY;
    std::wmemcpy(title, m_title, std::wcslen(m_title) + 1);
    *info = PROPPAGEINFO{};
    info->cb = sizeof *info;
    info->pszTitle = title;
    info->size = SIZE{DuX(kWidthDu), DuY(kHeightDu)};
    return S_OK;
}

bool CCamPropertyPage::RegisterClasses() {
    WNDCLASSEXW page{};
    page.cbSize = sizeof page;
    page.lpfnWndProc = PageProc;
    page.lpszClassName = kPageClass;
    WNDCLASSEXW button = page;
    button.lpfnWndProc = ButtonProc;
    button.lpszClassName = kButtonClass;
    for (const WNDCLASSEXW* windowClass : {&page, &button}) {
        if (RegisterClassExW(windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    }
    return true;
}

HRESULT CCamPropertyPage::Activate(HWND parent, LPCRECT rect, BOOL) {
    if (m_page != nullptr) return E_UNEXPECTED;
    if (!RegisterClasses()) return E_FAIL;
    const int x = rect != nullptr ? rect->left : 0;
    const int y = rect != nullptr ? rect->top : 0;
    m_page = CreateWindowExW(0, kPageClass, m_title, parent != nullptr ? WS_CHILD : WS_POPUP, x, y, DuX(kWidthDu),
                             DuY(kHeightDu), parent, nullptr, nullptr, this);
    if (m_page == nullptr) return E_FAIL;
    for (const Button& button : m_buttons) {
        HWND child = CreateWindowExW(0, kButtonClass, button.caption, WS_CHILD | WS_VISIBLE, DuX(button.x),
                                     DuY(button.y), DuX(kButtonWidthDu), DuY(kButtonHeightDu), m_page,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(button.id)), nullptr, nullptr);
        if (child == nullptr) {
            Deactivate();
            return E_FAIL;
        }
    }
    OnInitDialog();
    return S_OK;
}

HRESULT CCamPropertyPage::Deactivate() {
    if (m_page == nullptr) return S_OK;
    SetWindowLongPtrW(m_page, GWLP_USERDATA, 0);
    DestroyWindow(m_page);
    m_page = nullptr;
    return S_OK;
}

HRESULT CCamPropertyPage::Show(UINT command) {
    if (m_page == nullptr) return E_UNEXPECTED;
    ShowWindow(m_page, static_cast<int>(command));
    return S_OK;
}

HRESULT CCamPropertyPage::Move(LPCRECT rect) {
    if (rect == nullptr) return E_POINTER;
    if (m_page == nullptr) return E_UNEXPECTED;
    MoveWindow(m_page, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
    return S_OK;
}

HRESULT CCamPropertyPage::IsPageDirty() { return m_dirty ? S_OK : S_FALSE; }

HRESULT CCamPropertyPage::Apply() {
    if (!m_control) return E_UNEXPECTED;
    m_dirty = false;  // nothing to store
    return S_OK;
}

HWND CCamPropertyPage::ButtonWindow(int id) const {
    if (m_page == nullptr) return nullptr;
    for (HWND child = FindWindowExW(m_page, nullptr, kButtonClass, nullptr); child != nullptr;
         child = FindWindowExW(m_page, child, kButtonClass, nullptr)) {
        if (GetWindowLongPtrW(child, GWLP_ID) == id) return child;
    }
    return nullptr;
}

void CCamPropertyPage::OnInitDialog() {
    DWORD mask = 0;
    if (m_control) m_control->GetDeviceDialogs(&mask);
    for (const Button& button : m_buttons) {
        if (HWND child = ButtonWindow(button.id); child != nullptr) EnableWindow(child, (mask & button.bit) != 0);
    }
}

void CCamPropertyPage::OnCommand(WPARAM wParam) {
    if (HIWORD(wParam) != kClicked) return;
    for (const Button& button : m_buttons) {
        if (button.id != LOWORD(wParam)) continue;
        if (m_control) m_control->OpenDeviceDialog(button.bit);
        m_dirty = true;
        if (m_site) m_site->OnStatusChange(PROPPAGESTATUS_DIRTY);
    }
}

LRESULT CALLBACK CCamPropertyPage::PageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* page = reinterpret_cast<CCamPropertyPage*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (message == WM_COMMAND && page != nullptr) {
        page->OnCommand(wParam);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK CCamPropertyPage::ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_LBUTTONUP && IsWindowEnabled(hwnd)) {
        const WORD id = static_cast<WORD>(GetWindowLongPtrW(hwnd, GWLP_ID));
        SendMessageW(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(id, kClicked), reinterpret_cast<LPARAM>(hwnd));
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
