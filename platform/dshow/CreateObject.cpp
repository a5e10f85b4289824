#include "platform/dshow/CreateObject.h"

HRESULT HandOutCreated(INonDelegatingUnknown* made, HRESULT constructed, REFIID iid, void** object) {
    if (object == nullptr) {
        if (made != nullptr) {
            made->NonDelegatingAddRef();
            made->NonDelegatingRelease();
        }
        return E_POINTER;
    }
    *object = nullptr;
    if (made == nullptr) return E_OUTOFMEMORY;
    // The count starts at 0: this reference keeps the object alive over its query, and its
    // release destroys it when the query handed out nothing.
    made->NonDelegatingAddRef();
    const HRESULT hr = SUCCEEDED(constructed) ? made->NonDelegatingQueryInterface(iid, object) : constructed;
    made->NonDelegatingRelease();
    return hr;
}
