// CreateInstance: makes a reference-counted object whose constructor may fail by throwing
// a ComException, for an out parameter that then owns it (the object's one reference, as
// QueryInterface hands one out):
//
//   CComPtr<CBroadcastEngine> engine;
//   HRESULT hr = CreateInstance(&engine, timings);
//
// A ComException becomes the returned HRESULT, the memory is released and the out
// pointer left untouched; E_OUTOFMEMORY when memory runs out. Other exceptions pass
// through.
#pragma once

#include <utility>

#include "jovixserv/common/ComException.h"
#include "jovixserv/common/TracePoint.h"
#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"

template <class T, class... Args>
HRESULT CreateInstance(T** object, Args&&... args) {
    if (object == nullptr) return TRACE_POINT().Check(E_POINTER);
    try {
        CComPtr<T> made = MakeComObject<T>(std::forward<Args>(args)...);
        if (!made) return E_OUTOFMEMORY;
        *object = made.Detach();
    } catch (const ComException& e) {
        return e.GetHResult();
    }
    return S_OK;
}
