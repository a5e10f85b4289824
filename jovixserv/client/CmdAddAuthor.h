// CCmdAddAuthor: the account's author number (0 and success when the service has no
// AddAuthor).
#pragma once

#include "jovixserv/client/ClientCommand.h"
#include <cstdint>

class CCmdAddAuthor final : public CClientCommand {
public:
    CCmdAddAuthor() = default;
    std::int32_t GetAuthorId() const { return m_authorId; }

protected:
    HRESULT DoExecute(CSoapClientDriver* driver) override;

private:
    std::int32_t m_authorId = 0;
};
