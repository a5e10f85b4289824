/*
 * Sends a document with its id and takes the id back from the same argument.
 */
#include "jovixserv/client/CmdSaveDidi.h"

#include "jovixserv/client/SoapAnswers.h"
#include "jovixserv/client/SoapDispatchDriver.h"

HRESULT CCmdSaveDidi::DoExecute(CSoapClientDriver* driver) {
    CSoapDispatchDriver& block = CSoapDispatchDriver::From(driver);
    // The variant holds a pointer to this local, which must therefore outlive the call.
    LONG serverId = m_serverId;
    block.Call(block.GetMethodId(L"SaveDidi"), {CComVariant(m_name.c_str()), CComVariant(static_cast<int>(m_authorId)),
                                               CComVariant(0), CComVariant(&serverId), CComVariant(m_didi.c_str())});
    m_serverId = serverId;
    return S_OK;
}
