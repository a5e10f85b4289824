// CCmdRegister: Register with the sign-up form (the messenger last). The answer is 0
// when the account was made; any other value means the user name is taken.
#pragma once

#include "jovixserv/client/ClientCommand.h"
#include "jovixserv/client/RegistrationInfo.h"

class CCmdRegister final : public CClientCommand {
public:
    explicit CCmdRegister(const RegistrationInfo& info) : m_info(info) {}
    std::int32_t GetAnswer() const { return m_answer; }

protected:
    HRESULT DoExecute(CSoapClientDriver* driver) override;

private:
    RegistrationInfo m_info;
    std::int32_t m_answer = 0;
};
