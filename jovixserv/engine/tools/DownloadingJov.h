// CDownloadingJov: a tool whose archive is still being downloaded. It keeps its own copy
// of the tool's record and a reference to the asynchronous download command that fetches
// it (the tool manager re-submits that command to retry). It is never enabled or active.
#pragma once

#include "jovixserv/client/IClientCommand.h"
#include "jovixserv/client/ListItem.h"
#include "jovixserv/engine/tools/JovItem.h"
#include "platform/com/ComPtr.h"

class CDownloadingJov : public CJovItem {
public:
    CDownloadingJov(const CListItem& item, IClientCommand* command) : m_item(item), m_command(command) {}

    std::string GetName() override { return m_item.sysname; }
    std::string GetKey() override { return m_item.key; }
    int GetType() override { return JOV_DOWNLOADING; }
    std::string GetCaption() override { return m_item.name; }
    std::string GetDescription() override { return m_item.description; }
    bool IsActive() override { return false; }
    std::string GetFolder() override { return {}; }
    std::string GetIconPath() override { return {}; }
    std::string GetTrackId() override { return m_item.trackId; }
    std::string GetAuthor() override { return m_item.author; }
    bool IsEnabled() override { return false; }
    // S_FALSE: a downloading tool cannot be put on.
    HRESULT SetActive(bool) override { return S_FALSE; }
    int GetScore() override { return m_item.score; }
    int GetVotes() override { return m_item.votes; }
    int GetInteractivityLevel() override { return m_item.interactivityLevel; }

    // The download command with a new reference; E_POINTER without `command`.
    HRESULT GetCommand(IClientCommand** command);
    // The download's state (CommandState::Failed when the item has no command).
    CommandState GetDownloadState();
    // The type the tool will have once installed: the record's type.
    int GetToolType() const { return m_item.kind; }

private:
    const CListItem m_item;
    const CComPtr<IClientCommand> m_command;
};
