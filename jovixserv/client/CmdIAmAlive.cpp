/*
 * Calls the service's IAmAlive method without arguments; the answer is ignored and nothing is
 * stored.
 */
#include "jovixserv/client/CmdIAmAlive.h"

#include "jovixserv/client/SoapAnswers.h"
#include "jovixserv/client/SoapDispatchDriver.h"

HRESULT CCmdIAmAlive::DoExecute(CSoapClientDriver* driver) {
    CSoapDispatchDriver& block = CSoapDispatchDriver::From(driver);
    block.Call(block.GetMethodId(L"IAmAlive"));
    return S_OK;
}
