/*
 * Sends the inherited tracks document to GetLibraryItemStatus and keeps the reply text. Without
 * that method on the service it succeeds and leaves m_reply unchanged.
 */
#include "jovixserv/client/CmdGetLibraryItemStatus.h"

#include "jovixserv/client/SoapAnswers.h"
#include "jovixserv/client/SoapDispatchDriver.h"

HRESULT CCmdGetLibraryItemStatus::DoExecute(CSoapClientDriver* driver) {
    CSoapDispatchDriver& block = CSoapDispatchDriver::From(driver);
    const DISPID id = block.GetMethodId(L"GetLibraryItemStatus");
    if (id == DISPID_UNKNOWN) return S_OK;
    m_reply = AnswerBstr(block.Call(id, {CComVariant(m_request)}), "GetLibraryItemStatus");
    return S_OK;
}
