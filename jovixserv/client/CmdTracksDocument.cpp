/*
 * Resolves the optional web method by name at run time and keeps its text answer; where the lookup
 * finds nothing, the command still succeeds.
 */
#include "jovixserv/client/CmdTracksDocument.h"

#include "jovixserv/client/SoapAnswers.h"
#include "jovixserv/client/SoapDispatchDriver.h"
#include "platform/kernel/Text.h"

HRESULT CCmdTracksDocument::DoExecute(CSoapClientDriver* driver) {
    CSoapDispatchDriver& block = CSoapDispatchDriver::From(driver);
    const DISPID id = block.GetMethodId(platform::Utf8ToWide(m_method).c_str());
    if (id == DISPID_UNKNOWN) return S_OK;
    m_reply = AnswerBstr(block.Call(id, {CComVariant(m_request)}), m_method);
    return S_OK;
}
