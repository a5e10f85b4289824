// CCamPropertyPage: the base of the virtual camera's two property pages. Each page is a
// row of push buttons; a button asks the main program (through IVirtualCamControl) to open
// one settings dialog of the real camera, and is enabled only when the main program says
// the camera has that dialog.
//
// Each page's window is a child dialog made from the page's dialog template in this
// module, and its title is a string resource of this module (CamPageResources.h).
#pragma once

#include <vector>

#include "jovixcam/ModuleLock.h"
#include "platform/com/PropertyFrame.h"
#include "jovixcam/VirtualCamControl.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/BaseUnknown.h"

class CCamPropertyPage : public CUnknown, public IPropertyPage {
public:
    // A button of the page's dialog and the device dialog bit it asks for.
    struct Button {
        int id;
        DWORD bit;
    };

    CCamPropertyPage(const wchar_t* name, IUnknown* outer, int dialogId, int titleId, std::vector<Button> buttons);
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
    // The page dialog's button `id`, or null.
    HWND ButtonWindow(int id) const;

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void OnInitDialog();
    void OnCommand(WPARAM wParam);

    CModuleLock m_moduleLock;
    int m_dialogId;
    int m_titleId;
    std::vector<Button> m_buttons;
    CComPtr<IVirtualCamControl> m_control;
    CComPtr<IPropertyPageSite> m_site;
    HWND m_page = nullptr;
    bool m_dirty = false;
};
