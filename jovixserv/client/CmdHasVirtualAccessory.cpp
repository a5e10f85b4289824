/*
 * Asks the service a yes-or-no question and keeps the answer as a bool.
 */
#include "jovixserv/client/CmdHasVirtualAccessory.h"

#include "jovixserv/client/SoapAnswers.h"
#include "jovixserv/client/SoapDispatchDriver.h"

HRESULT CCmdHasVirtualAccessory::DoExecute(CSoapClientDriver* driver) {
    CSoapDispatchDriver& block = CSoapDispatchDriver::From(driver);
    const CComVariant answer = block.Call(block.GetMethodId(L"HasVirtualAccessory"));
    // VARIANT_TRUE is -1, so the comparison turns just that value into true.
    m_answer = AnswerBool(answer, "HasVirtualAccessory") == VARIANT_TRUE;
    return S_OK;
}
