// CStandardJov: an installed tool, described by its own copy of the tool's record.
// New items are enabled and inactive.
#pragma once

#include "jovixserv/client/ListItem.h"
#include "jovixserv/engine/tools/JovItem.h"

class CStandardJov : public CJovItem {
public:
    explicit CStandardJov(const CListItem& item) : m_item(item) {}

    std::string GetName() override { return m_item.sysname; }
    std::string GetKey() override { return m_item.key; }
    int GetType() override { return m_item.kind; }
    // The display name; the system name when the record has none.
    std::string GetCaption() override;
    std::string GetDescription() override { return m_item.description; }
    bool IsActive() override { return m_active; }
    std::string GetFolder() override { return m_item.folder; }
    // folder + system name + "/" + colour icon; empty when the record has no colour icon.
    std::string GetIconPath() override;
    std::string GetTrackId() override { return m_item.trackId; }
    std::string GetAuthor() override { return m_item.author; }
    bool IsEnabled() override { return m_enabled; }
    void SetEnabled(bool enabled) override { m_enabled = enabled; }
    // Sets the active flag; S_OK.
    HRESULT SetActive(bool active) override;
    int GetScore() override { return m_item.score; }
    int GetVotes() override { return m_item.votes; }
    int GetInteractivityLevel() override { return m_item.interactivityLevel; }

private:
    const CListItem m_item;
    bool m_active = false;
    bool m_enabled = true;
};
