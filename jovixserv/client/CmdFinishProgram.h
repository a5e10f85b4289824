// CCmdFinishProgram: tells the service that a program closed the virtual camera.
#pragma once

#include "jovixserv/client/ClientCommand.h"
#include <string>

class CCmdFinishProgram final : public CClientCommand {
public:
    explicit CCmdFinishProgram(std::string program) : m_program(std::move(program)) {}

protected:
    HRESULT DoExecute(CSoapClientDriver* driver) override;

private:
    std::string m_program;
};
