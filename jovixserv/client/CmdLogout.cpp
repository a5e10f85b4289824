/*
 * Calls the service's Logout method and ignores the answer; the driver's header handler is not
 * reset here.
 */
#include "jovixserv/client/CmdLogout.h"

#include "jovixserv/client/SoapAnswers.h"
#include "jovixserv/client/SoapDispatchDriver.h"

HRESULT CCmdLogout::DoExecute(CSoapClientDriver* driver) {
    CSoapDispatchDriver& block = CSoapDispatchDriver::From(driver);
    block.Call(block.GetMethodId(L"Logout"));
    return S_OK;
}
