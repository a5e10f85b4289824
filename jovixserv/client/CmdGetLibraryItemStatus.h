// CCmdGetLibraryItemStatus: asks for the status of the tracks of a tracks document (GetLibraryItemStatus, optional).
// The reply is kept; the notification's data is a new copy of it, which the receiver
// frees, or null when there is none (also when the service has no GetLibraryItemStatus).
#pragma once

#include "jovixserv/client/ClientCommand.h"
#include "platform/com/ComBSTR.h"

class CCmdGetLibraryItemStatus final : public CClientCommand {
public:
    explicit CCmdGetLibraryItemStatus(BSTR tracksXml) : m_request(tracksXml) {}
    BSTR GetReply() const { return m_reply; }

protected:
    HRESULT DoExecute(CSoapClientDriver* driver) override;
    void* GetData() override { return m_reply.Copy(); }

private:
    CComBSTR m_reply;
    CComBSTR m_request;
};
