/*
 * Sends the sign-up texts as positional arguments and stores the service's numeric answer.
 */
#include "jovixserv/client/CmdRegister.h"

#include "jovixserv/client/SoapAnswers.h"
#include "jovixserv/client/SoapDispatchDriver.h"

HRESULT CCmdRegister::DoExecute(CSoapClientDriver* driver) {
    CSoapDispatchDriver& block = CSoapDispatchDriver::From(driver);
    CheckCredentialsTransport(block);
    // The position in this list is the argument position: texts[5] is sent last, so texts[6]
    // becomes the sixth of thirteen arguments.
    static constexpr int kOrder[] = {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 5};
    std::vector<CComVariant> args;
    for (int field : kOrder) args.emplace_back(m_info.texts[static_cast<size_t>(field)].c_str());
    const CComVariant answer = block.Call(block.GetMethodId(L"Register"), std::move(args));
    m_answer = AnswerShort(answer, "Register");  // sign-extended: 0xFFFF is -1
    return S_OK;
}
