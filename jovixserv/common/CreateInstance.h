// CreateInstance: constructs a reference-counted object (count 0) for its owner.
// A ComException thrown by the constructor becomes the returned HRESULT; the memory
// is released and the out pointer left untouched. Other exceptions pass through.
#pragma once

#include <utility>

#include "jovixserv/common/ComException.h"
#include "jovixserv/common/TracePoint.h"

template <class T, class... Args>
HRESULT CreateInstance(T** object, Args&&... args) {
    if (object == nullptr) return TRACE_POINT().Check(E_POINTER);
    try {
        *object = new T(std::forward<Args>(args)...);
    } catch (const ComException& e) {
        return e.GetHResult();
    }
    return S_OK;
}
