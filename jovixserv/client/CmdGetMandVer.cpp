/*
 * Asks the service four questions in a row and publishes the answers together.
 */
#include "jovixserv/client/CmdGetMandVer.h"

#include "jovixserv/client/SoapAnswers.h"
#include "jovixserv/client/SoapDispatchDriver.h"
#include "platform/kernel/Text.h"

HRESULT CCmdGetMandVer::DoExecute(CSoapClientDriver* driver) {
    CSoapDispatchDriver& block = CSoapDispatchDriver::From(driver);
    // Collected in locals so that an exception part way leaves the members unchanged. The order of
    // methods must match the assignments below: index 2, GetNMandVer, goes to m_nmandVer.
    std::string texts[4];
    const char* methods[] = {"GetMandVer", "GetMandLink", "GetNMandVer", "GetNMandLink"};
    for (int i = 0; i < 4; ++i)
        texts[i] = AnswerText(block.Call(block.GetMethodId(platform::Utf8ToWide(methods[i]).c_str())), methods[i]);
    m_mandVer = texts[0];
    m_mandLink = texts[1];
    m_nmandVer = texts[2];
    m_nmandLink = texts[3];
    return S_OK;
}
