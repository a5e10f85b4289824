// The running object table as tests see it.
#pragma once

#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/RunningObjectTable.h"
#include "platform/com/TaskMem.h"

namespace testing_support {

// The display names in the process's running object table.
inline std::vector<std::wstring> RunningNames() {
    std::vector<std::wstring> names;
    CComPtr<IRunningObjectTable> table;
    CComPtr<IEnumMoniker> monikers;
    if (FAILED(GetRunningObjectTable(0, &table)) || FAILED(table->EnumRunning(&monikers))) return names;
    IMoniker* moniker = nullptr;
    while (monikers->Next(1, &moniker, nullptr) == S_OK) {
        LPOLESTR name = nullptr;
        if (SUCCEEDED(moniker->GetDisplayName(nullptr, nullptr, &name))) names.emplace_back(name);
        CoTaskMemFree(name);
        moniker->Release();
    }
    return names;
}

}  // namespace testing_support
