// The session header handler ("SessionInfoClient.ClientHeaderHandler"): its one method
// (SetSessionInfo, DISPID_HEADERHANDLER_SETSESSION) takes the session text; given to a
// SOAP client as its header handler, it writes
//   <SessionHeader xmlns="{target namespace}"><SessionId>{session}</SessionId></SessionHeader>
// into every call (nothing while the session is empty).
#pragma once

#include <string>

#include "platform/com/ComObject.h"
#include "platform/soap/DispatchObject.h"
#include "platform/soap/Soap.h"

namespace platform::soap {

class HeaderHandlerObject final : public ComObject<ComInterface<DispatchObject, IID_IDispatch>,
                                                   ComInterface<ISoapHeaderWriter, IID_ISoapHeaderWriter>> {
public:
    HeaderHandlerObject() = default;

    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale,
                                            DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argError) override;
    HRESULT STDMETHODCALLTYPE WriteHeaders(BSTR targetNamespace, BSTR* headerXml) override;

private:
    std::string m_session;
};

}  // namespace platform::soap
