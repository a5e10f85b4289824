// CCmdTracksDocument: the base of the commands that send a tracks document to an optional
// web method and keep its reply. The notification's data is a new copy of the reply,
// which the receiver frees, or null when there is none (also when the service has no
// such method).
#pragma once

#include "jovixserv/client/ClientCommand.h"
#include "platform/com/ComBSTR.h"

class CCmdTracksDocument : public CClientCommand {
public:
    BSTR GetReply() const { return m_reply; }

protected:
    // `method` is the web method's name; it must outlive the command (a literal).
    CCmdTracksDocument(BSTR tracksXml, const char* method) : m_request(tracksXml), m_method(method) {}

    HRESULT DoExecute(CSoapClientDriver* driver) override;
    void* GetData() override { return m_reply.Copy(); }

private:
    CComBSTR m_reply;
    CComBSTR m_request;
    const char* m_method;
};
