/*
 * Hands out the download command with a reference the caller must release, and reads the
 * download's state from it.
 */
#include "jovixserv/engine/tools/DownloadingJov.h"

#include "jovixserv/common/TracePoint.h"

HRESULT CDownloadingJov::GetCommand(IClientCommand** command) {
    if (!command) return TRACE_POINT().Check(E_POINTER);
    *command = m_command.p;
    if (*command) (*command)->AddRef();
    return S_OK;
}

CommandState CDownloadingJov::GetDownloadState() {
    return m_command ? m_command->GetState() : CommandState::Failed;
}
