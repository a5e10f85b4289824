/*
 * Passes the stored program text to the service's FinishProgram method and ignores the answer.
 */
#include "jovixserv/client/CmdFinishProgram.h"

#include "jovixserv/client/SoapAnswers.h"
#include "jovixserv/client/SoapDispatchDriver.h"

HRESULT CCmdFinishProgram::DoExecute(CSoapClientDriver* driver) {
    CSoapDispatchDriver& block = CSoapDispatchDriver::From(driver);
    block.Call(block.GetMethodId(L"FinishProgram"), {CComVariant(m_program.c_str())});
    return S_OK;
}
