// CCmdSaveDidi: stores a Didi document on the service. The server id goes out and
// comes back replaced by the service's id for the document.
#pragma once

#include "jovixserv/client/ClientCommand.h"
#include <cstdint>
#include <string>

class CCmdSaveDidi final : public CClientCommand {
public:
    CCmdSaveDidi(std::string name, std::int32_t serverId, std::int32_t authorId, std::string didi)
        : m_name(std::move(name)), m_authorId(authorId), m_didi(std::move(didi)), m_serverId(serverId) {}
    std::int32_t GetServerId() const { return m_serverId; }

protected:
    HRESULT DoExecute(CSoapClientDriver* driver) override;

private:
    std::string m_name;
    std::int32_t m_authorId;
    std::string m_didi;
    std::int32_t m_serverId;
};
