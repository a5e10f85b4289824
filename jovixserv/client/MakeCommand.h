// MakeCommand: makes a web-service command (count 0) through CreateInstance and holds it
// in `command` for the call; the HRESULT of a failed construction is returned.
#pragma once

#include <utility>

#include "jovixserv/common/CreateInstance.h"
#include "platform/com/ComPtr.h"

template <class T, class... Args>
HRESULT MakeCommand(CComPtr<T>& command, Args&&... args) {
    T* made = nullptr;
    const HRESULT hr = CreateInstance(&made, std::forward<Args>(args)...);
    if (FAILED(hr)) return hr;
    command = made;
    return S_OK;
}
