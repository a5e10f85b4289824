// CCmdLogin: Authenticate with the user's credentials; the session it answers goes
// into a new session header handler, which every later call carries. A fault, or an
// answer without a session, fails the login.
#pragma once

#include "jovixserv/client/ClientCommand.h"
#include "jovixserv/client/LoginCredentials.h"

class CCmdLogin final : public CClientCommand {
public:
    explicit CCmdLogin(const LoginCredentials& credentials) : m_credentials(credentials) {}

protected:
    HRESULT DoExecute(CSoapClientDriver* driver) override;

private:
    LoginCredentials m_credentials;
};
