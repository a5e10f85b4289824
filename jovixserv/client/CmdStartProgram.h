// CCmdStartProgram: tells the service that a program opened the virtual camera.
#pragma once

#include "jovixserv/client/ClientCommand.h"
#include <string>

class CCmdStartProgram final : public CClientCommand {
public:
    explicit CCmdStartProgram(std::string program) : m_program(std::move(program)) {}

protected:
    HRESULT DoExecute(CSoapClientDriver* driver) override;

private:
    std::string m_program;
};
