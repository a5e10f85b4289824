/*
 * Sends the request as the base class does, but with the name written twice, wide for the lookup
 * and narrow for error texts; keep both equal.
 */
#include "jovixserv/client/CmdUpdateCmlTracks.h"

#include "jovixserv/client/SoapAnswers.h"
#include "jovixserv/client/SoapDispatchDriver.h"

HRESULT CCmdUpdateCmlTracks::DoExecute(CSoapClientDriver* driver) {
    CSoapDispatchDriver& block = CSoapDispatchDriver::From(driver);
    const DISPID id = block.GetMethodId(L"UpdateCmlTracks");
    if (id == DISPID_UNKNOWN) return S_OK;
    m_reply = AnswerBstr(block.Call(id, {CComVariant(m_request)}), "UpdateCmlTracks");
    return S_OK;
}
