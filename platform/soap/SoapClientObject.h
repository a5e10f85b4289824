// The SOAP client object ("MSSOAP.SoapClient30"): see Soap.h for its members.
#pragma once

#include <optional>
#include <string>

#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/soap/DispatchObject.h"
#include "platform/soap/HttpTransport.h"
#include "platform/soap/ServiceDescription.h"
#include "platform/soap/Soap.h"

namespace platform::soap {

// A client bound to at most one service at a time. Its set of methods is not fixed: beyond three
// built-in members, names and ids follow the description that Init loaded last.
class SoapClientObject final : public ComObject<ComInterface<DispatchObject, IID_IDispatch>> {
public:
    // Web methods get the dispatch ids from here on, in WSDL order.
    static constexpr DISPID kFirstMethodId = 0x00010000;

    SoapClientObject() = default;

    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale,
                                            DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argError) override;

private:
    HRESULT Init(const DISPPARAMS& params, EXCEPINFO* exception);
    HRESULT ConnectorProperty(WORD flags, const DISPPARAMS& params, VARIANT* result, EXCEPINFO* exception);
    HRESULT PutHeaderHandler(const DISPPARAMS& params, EXCEPINFO* exception);
    HRESULT CallOperation(const Operation& operation, const DISPPARAMS& params, VARIANT* result,
                          EXCEPINFO* exception, UINT* argError);

    // Also fetches the WSDL, so a proxy or time-out meant for that request has to be set before
    // Init. Init does not replace it.
    HttpTransport m_transport;
    // Empty until Init succeeds and again after a failed download or check; operation ids index
    // into it.
    std::optional<ServiceDescription> m_service;
    // Optional; null means requests without a header.
    CComPtr<ISoapHeaderWriter> m_headerWriter;
};

}  // namespace platform::soap
