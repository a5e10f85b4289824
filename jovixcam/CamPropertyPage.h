// CCamPropertyPage: the base of the virtual camera's two property pages. Each page is a
// row of push buttons; a button asks the main program (through IVirtualCamControl) to open
// one settings dialog of the real camera, and is enabled only when the main program says
// the camera has that dialog.
//
// The page's window is a plain window of ours with one child window per button, laid out
// from the page's dialog units (a dialog unit is 6/4 pixel across and 13/8 pixel down).
#pragma once

#include <vector>

#include "jovixcam/ModuleLock.h"
#include "jovixcam/PropertyPageInterfaces.h"
#include "jovixcam/VirtualCamControl.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/BaseUnknown.h"

class CCamPropertyPage : public CUnknown, public IPropertyPage {
public:
    struct Button {
        int id;
        DWORD bit;
        const wchar_t* caption;
        int x, y;  // dialog units
    };
    static constexpr int kWidthDu = 176, kHeightDu = 68, kButtonWidthDu = 78, kButtonHeightDu = 14;
    static constexpr WORD kClicked = 0;  // BN_CLICKED

    CCamPropertyPage(const wchar_t* name, IUnknown* outer, int dialogId, const wchar_t* title,
                     std::vector<Button> buttons);
    ~CCamPropertyPage() override;

    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) override;

    HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite* site) override;
    HRESULT STDMETHODCALLTYPE Activate(HWND parent, LPCRECT rect, BOOL modal) override;
    HRESULT STDMETHODCALLTYPE Deactivate() override;
    HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO* info) override;
    HRESULT STDMETHODCALLTYPE SetObjects(ULONG count, IUnknown** objects) override;
    HRESULT STDMETHODCALLTYPE Show(UINT command) override;
    HRESULT STDMETHODCALLTYPE Move(LPCRECT rect) override;
    HRESULT STDMETHODCALLTYPE IsPageDirty() override;
    HRESULT STDMETHODCALLTYPE Apply() override;
    HRESULT STDMETHODCALLTYPE Help(LPCOLESTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override { return S_FALSE; }

    int DialogId() const { return m_dialogId; }
    HWND PageWindow() const { return m_page; }
    // The child window of button `id`, or null.
    HWND ButtonWindow(int id) const;

private:
    static LRESULT CALLBACK PageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static bool RegisterClasses();
    void OnInitDialog();
    void OnCommand(WPARAM wParam);

    CModuleLock m_moduleLock;
    int m_dialogId;
    const wchar_t* m_title;
    std::vector<Button> m_buttons;
    CComPtr<IVirtualCamControl> m_control;
    CComPtr<IPropertyPageSite> m_site;
    HWND m_page = nullptr;
    bool m_dirty = false;
};
