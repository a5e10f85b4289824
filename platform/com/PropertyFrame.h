// Property pages and their modal frame (OleCreatePropertyFrame).
//
// An object names its pages by class id (ISpecifyPropertyPages in the media area); the
// frame creates each page in process (CoCreateInstance, CLSCTX_INPROC_SERVER), connects it
// to the objects, and shows the pages as tabs above OK, Cancel and Apply. A page tells its
// site PROPPAGESTATUS_DIRTY when it has something to store: Apply is enabled from then on,
// and Apply or OK calls IPropertyPage::Apply on every page that says it is dirty. The frame
// is modal: its owner is disabled until it closes.
#pragma once

#include "platform/com/Activation.h"
#include "platform/com/Bstr.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Unknown.h"
#include "platform/gdi/GdiTypes.h"
#include "platform/user/Messages.h"

inline constexpr IID IID_IPropertyPage = {0xB196B28D, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IPropertyPageSite = {
    0xB196B28C, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

constexpr DWORD PROPPAGESTATUS_DIRTY = 0x1;
constexpr DWORD PROPPAGESTATUS_VALIDATE = 0x2;
constexpr DWORD PROPPAGESTATUS_CLEAN = 0x4;

struct PROPPAGEINFO {
    ULONG cb;
    LPOLESTR pszTitle;  // CoTaskMemAlloc
    SIZE size;          // pixels
    LPOLESTR pszDocString;
    LPOLESTR pszHelpFile;
    DWORD dwHelpContext;
};

struct IPropertyPageSite : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE OnStatusChange(DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLocaleID(LCID* locale) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPageContainer(IUnknown** container) = 0;
    virtual HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG* msg) = 0;
};

struct IPropertyPage : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite* site) = 0;
    virtual HRESULT STDMETHODCALLTYPE Activate(HWND parent, LPCRECT rect, BOOL modal) = 0;
    virtual HRESULT STDMETHODCALLTYPE Deactivate() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO* info) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetObjects(ULONG count, IUnknown** objects) = 0;
    virtual HRESULT STDMETHODCALLTYPE Show(UINT command) = 0;
    virtual HRESULT STDMETHODCALLTYPE Move(LPCRECT rect) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsPageDirty() = 0;
    virtual HRESULT STDMETHODCALLTYPE Apply() = 0;
    virtual HRESULT STDMETHODCALLTYPE Help(LPCOLESTR helpDir) = 0;
    virtual HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG* msg) = 0;
};

// Control ids of the frame's own controls.
constexpr int IDC_PROPERTY_FRAME_TABS = 0x3020;
constexpr int IDC_PROPERTY_FRAME_APPLY = 0x3021;

// Shows the pages `pageClsids` for `objects` in a modal frame captioned "<caption> Properties"
// (or "Properties" without a caption), at (x, y) in `owner`'s client coordinates (the
// screen's without an owner). Pages that cannot be created or connected are left out.
// S_OK once the frame has closed (by OK, Cancel or its close box); E_INVALIDARG or
// E_POINTER for missing objects or class ids; the failure of the last page when no page
// could be shown.
HRESULT OleCreatePropertyFrame(HWND owner, UINT x, UINT y, LPCOLESTR caption, ULONG objectCount, IUnknown** objects,
                               ULONG pageCount, const CLSID* pageClsids, LCID locale, DWORD reserved,
                               void* reserved2);
