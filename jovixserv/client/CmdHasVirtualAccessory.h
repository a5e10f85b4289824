// CCmdHasVirtualAccessory: whether the account may wear up to three accessories of one kind.
#pragma once

#include "jovixserv/client/ClientCommand.h"

class CCmdHasVirtualAccessory final : public CClientCommand {
public:
    CCmdHasVirtualAccessory() = default;
    bool GetAnswer() const { return m_answer; }

protected:
    HRESULT DoExecute(CSoapClientDriver* driver) override;

private:
    bool m_answer = false;
};
