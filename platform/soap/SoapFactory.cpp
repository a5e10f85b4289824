#include <new>

#include "platform/com/DispatchTable.h"
#include "platform/soap/HeaderHandlerObject.h"
#include "platform/soap/SoapClientObject.h"

namespace platform::soap {

HRESULT CreateObject(LPCOLESTR progId, IDispatch** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (progId == nullptr) return CO_E_CLASSSTRING;
    IDispatch* made = nullptr;
    if (dispatch::NameEquals(progId, kSoapClientProgId))
        made = new (std::nothrow) SoapClientObject();
    else if (dispatch::NameEquals(progId, kHeaderHandlerProgId))
        made = static_cast<DispatchObject*>(new (std::nothrow) HeaderHandlerObject());
    else
        return REGDB_E_CLASSNOTREG;
    if (made == nullptr) return E_OUTOFMEMORY;
    made->AddRef();
    *object = made;
    return S_OK;
}

}  // namespace platform::soap
