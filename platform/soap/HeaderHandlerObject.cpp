/*
 * Keeps one session text and turns it into a SOAP header on request. A script resolves the method
 * name through GetIDsOfNames and stores the text through Invoke; WriteHeaders later builds the XML
 * from that stored text and the namespace it is given.
 */
#include "platform/soap/HeaderHandlerObject.h"

#include "platform/com/BstrText.h"
#include "platform/com/DispatchTable.h"
#include "platform/kernel/Text.h"
#include "platform/soap/XmlHelpers.h"

namespace platform::soap {

HRESULT HeaderHandlerObject::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (names == nullptr || ids == nullptr) return E_POINTER;
    HRESULT hr = S_OK;
    // Names after the first are argument names, which are not known here: two names give the
    // method's id, then DISPID_UNKNOWN, and DISP_E_UNKNOWNNAME for the whole call.
    for (UINT i = 0; i < count; ++i) {
        ids[i] = DISPID_UNKNOWN;
        if (i == 0 && names[0] != nullptr && dispatch::NameEquals(names[0], L"SetSessionInfo"))
            ids[0] = DISPID_HEADERHANDLER_SETSESSION;
        if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT HeaderHandlerObject::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                    EXCEPINFO*, UINT* argError) {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (id != DISPID_HEADERHANDLER_SETSESSION || !(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
    if (params == nullptr || params->cArgs != 1 || params->rgvarg == nullptr) return DISP_E_BADPARAMCOUNT;
    if (params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
    VARIANT text;
    VariantInit(&text);
    // Converts into a local VARIANT, so the caller's argument stays as it was and a number such as
    // 42 is stored as "42".
    if (FAILED(VariantChangeType(&text, &params->rgvarg[0], 0, VT_BSTR))) {
        if (argError) *argError = 0;
        return DISP_E_TYPEMISMATCH;
    }
    m_session = BstrToUtf8(text.bstrVal);
    VariantClear(&text);
    if (result != nullptr) VariantInit(result);
    return S_OK;
}

HRESULT HeaderHandlerObject::WriteHeaders(BSTR targetNamespace, BSTR* headerXml) {
    if (headerXml == nullptr) return E_POINTER;
    *headerXml = nullptr;
    if (m_session.empty()) return S_OK;
    const std::string ns = BstrToUtf8(targetNamespace);
    const std::string xml = "<SessionHeader xmlns=\"" + EscapeXml(ns) + "\"><SessionId>" + EscapeXml(m_session) +
                            "</SessionId></SessionHeader>";
    *headerXml = SysAllocString(Utf8ToWide(xml).c_str());
    // The caller owns the returned string and frees it.
    return *headerXml ? S_OK : E_OUTOFMEMORY;
}

}  // namespace platform::soap
