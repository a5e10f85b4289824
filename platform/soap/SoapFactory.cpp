/*
 * Creates the object that belongs to a program id and hands it out as IDispatch, comparing against
 * the two ids known here.
 */
#include "platform/com/DispatchTable.h"
#include "platform/soap/HeaderHandlerObject.h"
#include "platform/soap/SoapClientObject.h"

namespace platform::soap {

HRESULT CreateObject(LPCOLESTR progId, IDispatch** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (progId == nullptr) return CO_E_CLASSSTRING;
    CComPtr<IDispatch> made;
    if (dispatch::NameEquals(progId, kSoapClientProgId))
        made = MakeComObject<SoapClientObject>();
    else if (dispatch::NameEquals(progId, kHeaderHandlerProgId))
        made = static_cast<DispatchObject*>(MakeComObject<HeaderHandlerObject>());
    else
        return REGDB_E_CLASSNOTREG;
    // An empty pointer at this point means that creation failed; Detach then passes the reference
    // on to the caller without releasing it.
    if (!made) return E_OUTOFMEMORY;
    *object = made.Detach();
    return S_OK;
}

}  // namespace platform::soap
