// CFilterMapper2: the system filter mapper, as far as device registration needs it. A
// filter registered in a device category is written to
//   HKEY_CLASSES_ROOT\CLSID\{category}\Instance\{instance or filter class id}
// with the values "FriendlyName" (REG_SZ), "CLSID" (REG_SZ) and "Merit" (REG_DWORD). The
// system device enumerator lists the video input devices registered this way and creates
// them through COM activation.
#pragma once

#include "platform/dshow/BaseUnknown.h"
#include <string>
#include <vector>

#include "platform/dshow/GraphInterfaces.h"

inline constexpr CLSID CLSID_FilterMapper2 = {0xCDA42200, 0xBD88, 0x11D0, {0xBD, 0x4E, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
inline constexpr IID IID_IFilterMapper2 = {0xB79BB0B0, 0x33C1, 0x11D1, {0xAB, 0xE1, 0x00, 0xA0, 0xC9, 0x05, 0xF3, 0x75}};

constexpr DWORD MERIT_DO_NOT_USE = 0x200000;
constexpr DWORD REG_PINFLAG_B_ZERO = 0x1;
constexpr DWORD REG_PINFLAG_B_RENDERER = 0x2;
constexpr DWORD REG_PINFLAG_B_MANY = 0x4;
constexpr DWORD REG_PINFLAG_B_OUTPUT = 0x8;

struct REGPINTYPES {
    const CLSID* clsMajorType;
    const CLSID* clsMinorType;
};

struct REGFILTERPINS2 {
    DWORD dwFlags;
    UINT cInstances;
    UINT nMediaTypes;
    const REGPINTYPES* lpMediaType;
    UINT nMediums;
    const void* lpMedium;
    const CLSID* clsPinCategory;
};

// Version 2 registration data only.
struct REGFILTER2 {
    DWORD dwVersion;
    DWORD dwMerit;
    ULONG cPins2;
    const REGFILTERPINS2* rgPins2;
};

struct IMoniker;

struct IFilterMapper2 : IUnknown {
    // Writes the filter into `category` (null: the legacy filter list, not kept here) under
    // `instance` (null: the filter's class id). `moniker` must be null.
    virtual HRESULT STDMETHODCALLTYPE RegisterFilter(REFCLSID filter, LPCWSTR name, IMoniker** moniker,
                                                     const CLSID* category, LPCOLESTR instance,
                                                     const REGFILTER2* data) = 0;
    // Removes the entry; HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when there is none.
    virtual HRESULT STDMETHODCALLTYPE UnregisterFilter(const CLSID* category, LPCOLESTR instance, REFCLSID filter) = 0;
};

class CFilterMapper2 : public CUnknown, public IFilterMapper2 {
public:
    CFilterMapper2(IUnknown* outer, HRESULT* hr);

    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) override;

    HRESULT STDMETHODCALLTYPE RegisterFilter(REFCLSID filter, LPCWSTR name, IMoniker** moniker, const CLSID* category,
                                             LPCOLESTR instance, const REGFILTER2* data) override;
    HRESULT STDMETHODCALLTYPE UnregisterFilter(const CLSID* category, LPCOLESTR instance, REFCLSID filter) override;
};

namespace platform {

struct RegisteredDevice {
    std::wstring friendlyName;
    CLSID clsid{};
};
// The filters registered in `category`, in key order; entries without a valid class id are skipped.
std::vector<RegisteredDevice> RegisteredCategoryFilters(REFCLSID category);

}  // namespace platform
