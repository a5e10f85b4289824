// CCmdGetAccessoriesNamesAndDescriptions: the accessory catalogue. The reply text is kept and
// read into the accessory list by the accessory module's reader (AccessoryHandlers.h);
// the list is emptied before each run. The notification's data is the list.
#pragma once

#include "jovixserv/client/ClientCommand.h"
#include <string>
#include <vector>
#include "jovixserv/client/ListItem.h"
#include "platform/com/ComBSTR.h"

class CCmdGetAccessoriesNamesAndDescriptions final : public CClientCommand {
public:
    explicit CCmdGetAccessoriesNamesAndDescriptions(std::string folder) : m_folder(std::move(folder)) {}
    std::vector<CListItem>& GetList() { return m_list; }
    // The last reply text (null until one arrived).
    BSTR GetReply() const { return m_reply; }

protected:
    HRESULT DoExecute(CSoapClientDriver* driver) override;
    void* GetData() override { return &m_list; }

private:
    std::vector<CListItem> m_list;
    std::string m_folder;
    CComBSTR m_reply;
};
