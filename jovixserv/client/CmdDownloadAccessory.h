// CCmdDownloadAccessory: one accessory: its display name and description when the record
// lacks them, then its archive, which the accessory module's unpacker installs below
// the record's folder (AccessoryHandlers.h). The notification's data is the record.
#pragma once

#include "jovixserv/client/ClientCommand.h"
#include <string>
#include "jovixserv/client/ListItem.h"

class CCmdDownloadAccessory final : public CClientCommand {
public:
    // A new record for `sysname` in `folder`, with its kind and key from the name.
    CCmdDownloadAccessory(const std::string& folder, const std::string& sysname);
    explicit CCmdDownloadAccessory(const CListItem& item) : m_item(item) {}
    const CListItem& GetItem() const { return m_item; }

protected:
    HRESULT DoExecute(CSoapClientDriver* driver) override;
    void* GetData() override { return &m_item; }

private:
    CListItem m_item;
};
