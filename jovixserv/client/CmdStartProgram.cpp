/*
 * Passes the stored program text to the service's StartProgram method and ignores the answer.
 */
#include "jovixserv/client/CmdStartProgram.h"

#include "jovixserv/client/SoapAnswers.h"
#include "jovixserv/client/SoapDispatchDriver.h"

HRESULT CCmdStartProgram::DoExecute(CSoapClientDriver* driver) {
    CSoapDispatchDriver& block = CSoapDispatchDriver::From(driver);
    block.Call(block.GetMethodId(L"StartProgram"), {CComVariant(m_program.c_str())});
    return S_OK;
}
