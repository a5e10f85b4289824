// The one way to make an object of the graph's base-class family and hand it out. Their
// constructors keep the base classes' shape, which reports a failure through an HRESULT*
// (a derived filter passes it on to its bases); this is the only place that reads it.
//
//     CComPtr<IMemAllocator> allocator;
//     hr = CreateObject([](HRESULT* hr) { return new (std::nothrow) CMemAllocator(L"a", nullptr, hr); },
//                       IID_IMemAllocator, allocator);
#pragma once

#include "platform/com/ComPtr.h"
#include "platform/dshow/BaseUnknown.h"

// Hands out `made` (what `new (std::nothrow)` gave; null: out of memory) as `iid` through
// `object` when its constructor's result `constructed` is a success; otherwise the object
// is destroyed and the failure returned.
HRESULT HandOutCreated(INonDelegatingUnknown* made, HRESULT constructed, REFIID iid, void** object);

// `make(HRESULT*)` builds the object with `new (std::nothrow)` and returns it.
template <class Make>
HRESULT CreateObject(Make&& make, REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    HRESULT constructed = S_OK;
    INonDelegatingUnknown* made = make(&constructed);
    return HandOutCreated(made, constructed, iid, object);
}

template <class Make, class Interface>
HRESULT CreateObject(Make&& make, REFIID iid, CComPtr<Interface>& object) {
    object.Release();
    return CreateObject(static_cast<Make&&>(make), iid, reinterpret_cast<void**>(&object));
}
