/*
 * Looks up AddAuthor on the service and stores its numeric answer. If the lookup fails, the
 * command succeeds and m_authorId keeps its value.
 */
#include "jovixserv/client/CmdAddAuthor.h"

#include "jovixserv/client/SoapAnswers.h"
#include "jovixserv/client/SoapDispatchDriver.h"

HRESULT CCmdAddAuthor::DoExecute(CSoapClientDriver* driver) {
    CSoapDispatchDriver& block = CSoapDispatchDriver::From(driver);
    const DISPID id = block.GetMethodId(L"AddAuthor");
    if (id == DISPID_UNKNOWN) return S_OK;
    m_authorId = AnswerLong(block.Call(id), "AddAuthor");
    return S_OK;
}
