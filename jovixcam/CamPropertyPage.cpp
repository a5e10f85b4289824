/*
 * Runs a property page of push buttons as a child dialog and turns each click into a request to a
 * camera control object. SetObjects supplies that object and Activate creates the window;
 * WM_INITDIALOG then asks the object which buttons to enable, so a page activated without one
 * shows them disabled. The dialog procedure finds its page through the pointer in DWLP_USER, and
 * m_page is the page's record of the window. Both links are cut together, whether Deactivate or
 * the parent ends the window. A click also marks the page dirty until Apply clears the mark.
 */
#include "jovixcam/CamPropertyPage.h"

#include <cwchar>

#include "platform/com/TaskMem.h"
#include "platform/gdi/Gdi.h"
#include "platform/resource/Resource.h"
#include "platform/user/Dialog.h"
#include "platform/user/Window.h"
#include "platform/user/WindowManager.h"

namespace {

// An address inside this binary: its module holds the pages' templates and strings.
const char kModuleAnchor = 0;

HINSTANCE PageModule() { return platform::ModuleOfAddress(&kModuleAnchor); }

// Accepts the resource only when its size is exactly one DLGTEMPLATE, so reading through the cast
// stays inside it. The pointer refers to module memory and is not freed.
const DLGTEMPLATE* FindPageTemplate(int id) {
    HINSTANCE module = PageModule();
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), RT_DIALOG);
    if (found == nullptr || SizeofResource(module, found) != sizeof(DLGTEMPLATE)) return nullptr;
    return static_cast<const DLGTEMPLATE*>(LockResource(LoadResource(module, found)));
}


}  // namespace

CCamPropertyPage::CCamPropertyPage(const wchar_t* name, IUnknown* outer, int dialogId, int titleId,
                                   std::vector<Button> buttons)
    : CUnknown(name, outer), m_dialogId(dialogId), m_titleId(titleId), m_buttons(std::move(buttons)) {}

// Deactivate clears DWLP_USER before it destroys the window, so no late message reaches a freed
// page.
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
    // Only the first object is used, however many the frame passes.
    if (objects == nullptr || objects[0] == nullptr) return E_POINTER;
    CComPtr<IVirtualCamControl> control;
    if (FAILED(objects[0]->QueryInterface(IID_IVirtualCamControl, reinterpret_cast<void**>(&control))) || !control)
        return E_NOINTERFACE;
    // Replaced only after the query succeeded; a refused object leaves the earlier control in
    // place.
    m_control = control;
    return S_OK;
}

HRESULT CCamPropertyPage::GetPageInfo(PROPPAGEINFO* info) {
    if (info == nullptr) return E_POINTER;
    wchar_t text[256];
    const int length = LoadStringW(PageModule(), static_cast<UINT>(m_titleId), text, 256);
    const DLGTEMPLATE* dialog = FindPageTemplate(m_dialogId);
    // LoadStringW returns 0 for a missing string. Both resources are checked before the
    // allocation, so this exit has nothing to free.
    if (length == 0 || dialog == nullptr) return E_FAIL;
    auto* title = static_cast<LPOLESTR>(CoTaskMemAlloc((static_cast<size_t>(length) + 1) * sizeof(wchar_t)));
    if (title == nullptr) return E_OUTOFMEMORY;
    // The length leaves out the terminator, so one more element is copied: a title of 6 characters
    // takes 7. The caller frees it.
    std::wmemcpy(title, text, static_cast<size_t>(length) + 1);
    *info = PROPPAGEINFO{};
    info->cb = sizeof *info;
    info->pszTitle = title;
    info->size = platform::DialogTemplateSize(*dialog);
    return S_OK;
}

HRESULT CCamPropertyPage::Activate(HWND parent, LPCRECT rect, BOOL) {
    if (parent == nullptr) return E_INVALIDARG;
    // A second window would overwrite m_page and leave the first one without an owner.
    if (m_page != nullptr) return E_UNEXPECTED;
    // WM_INITDIALOG arrives inside this call, so m_page and the button states are already set when
    // it returns.
    HWND page = CreateDialogParamW(PageModule(), MAKEINTRESOURCEW(m_dialogId), parent, DialogProc,
                                   reinterpret_cast<LPARAM>(this));
    if (page == nullptr) return E_FAIL;
    m_page = page;
    if (rect != nullptr) Move(rect);
    return S_OK;
}

HRESULT CCamPropertyPage::Deactivate() {
    if (m_page == nullptr) return S_OK;
    HWND page = m_page;
    m_page = nullptr;
    // With both links cut first, the WM_DESTROY sent by DestroyWindow finds no page and changes
    // nothing.
    SetWindowLongPtrW(page, DWLP_USER, 0);
    DestroyWindow(page);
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
    // MoveWindow wants a size, not edges: left 10 and right 210 give a width of 200.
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
    for (const Button& button : m_buttons)
        if (button.id == id) return GetDlgItem(m_page, id);
    return nullptr;
}

void CCamPropertyPage::OnInitDialog() {
    // The mask stays 0 without a control, which disables the whole row. With mask 5, a button with
    // bit 4 is enabled and one with bit 2 is not.
    DWORD mask = 0;
    if (m_control) m_control->GetDeviceDialogs(&mask);
    for (const Button& button : m_buttons) {
        if (HWND child = ButtonWindow(button.id); child != nullptr) EnableWindow(child, (mask & button.bit) != 0);
    }
}

void CCamPropertyPage::OnCommand(WPARAM wParam) {
    // The high word holds the notification code and the low word the control id; other
    // notifications must not open a dialog.
    if (HIWORD(wParam) != BN_CLICKED) return;
    for (const Button& button : m_buttons) {
        if (button.id != LOWORD(wParam)) continue;
        if (m_control) m_control->OpenDeviceDialog(button.bit);
        m_dirty = true;
        // Tells the frame to ask IsPageDirty again.
        if (m_site) m_site->OnStatusChange(PROPPAGESTATUS_DIRTY);
    }
}

INT_PTR CALLBACK CCamPropertyPage::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* page = reinterpret_cast<CCamPropertyPage*>(lParam);
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        page->m_page = hwnd;
        page->OnInitDialog();
        return TRUE;
    }
    auto* page = reinterpret_cast<CCamPropertyPage*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    // Messages that arrive before WM_INITDIALOG, or after the link was cut, have no page to go to.
    if (page == nullptr) return FALSE;
    switch (message) {
    case WM_COMMAND:
        page->OnCommand(wParam);
        return TRUE;
    case WM_DESTROY:  // with the frame's window, before Deactivate
        SetWindowLongPtrW(hwnd, DWLP_USER, 0);
        // Keeps a later Deactivate from destroying the same handle again.
        page->m_page = nullptr;
        return FALSE;
    default:
        return FALSE;
    }
}
