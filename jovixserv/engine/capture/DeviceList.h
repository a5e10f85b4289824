// CDeviceList: the capture devices of one category, sorted by their upper-case friendly
// names (ASCII letters raised, byte order); equal names keep their enumeration order.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/dshow/DeviceInterfaces.h"

class CComponentsCheck;

class CDeviceList {
public:
    struct Entry {
        CComPtr<IMoniker> moniker;
        std::string name;       // the friendly name (8-bit text)
        std::string upperName;  // the name with a-z raised
    };

    // S_OK with an empty list in `out`; E_FAIL without an owner, E_OUTOFMEMORY, or E_POINTER
    // without `out`. `out` is null after a failure.
    static HRESULT Create(const CComponentsCheck* owner, std::unique_ptr<CDeviceList>* out);
    ~CDeviceList();
    CDeviceList(const CDeviceList&) = delete;
    CDeviceList& operator=(const CDeviceList&) = delete;

    // Lists the devices of `category` once; a second call, or no owner, gives E_UNEXPECTED.
    // A category without devices leaves the list empty with S_OK.
    HRESULT Enumerate(REFCLSID category);
    const Entry* GetAt(int index) const;
    int GetCount() const;
    // Removes the first entry whose friendly name is exactly `name`: S_OK, or S_FALSE.
    HRESULT RemoveByName(const char* name);
    // Removes every entry whose moniker display name contains `text`: S_OK when any went, else S_FALSE.
    HRESULT RemoveByDisplayName(const wchar_t* text);
    void Clear();

private:
    explicit CDeviceList(const CComponentsCheck* owner) : m_owner(owner) {}
    HRESULT Insert(IMoniker* moniker, const std::string& name);

    const CComponentsCheck* m_owner;
    bool m_enumerated = false;
    std::vector<Entry> m_entries;
};
