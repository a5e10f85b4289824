#include <cwctype>
#include <new>
#include <string_view>

#include "platform/soap/HeaderHandlerObject.h"
#include "platform/soap/SoapClientObject.h"

namespace platform::soap {
namespace {

bool SameProgId(LPCOLESTR a, std::wstring_view b) {
    std::wstring_view text(a);
    if (text.size() != b.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (std::towlower(static_cast<wint_t>(text[i])) != std::towlower(static_cast<wint_t>(b[i]))) return false;
    return true;
}

}  // namespace

HRESULT CreateObject(LPCOLESTR progId, IDispatch** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (progId == nullptr) return CO_E_CLASSSTRING;
    IDispatch* made = nullptr;
    if (SameProgId(progId, kSoapClientProgId))
        made = new (std::nothrow) SoapClientObject();
    else if (SameProgId(progId, kHeaderHandlerProgId))
        made = static_cast<DispatchObject*>(new (std::nothrow) HeaderHandlerObject());
    else
        return REGDB_E_CLASSNOTREG;
    if (made == nullptr) return E_OUTOFMEMORY;
    made->AddRef();
    *object = made;
    return S_OK;
}

}  // namespace platform::soap
