/*
 * Builds an installed tool's caption and icon path from its own record at each call, and stores
 * the active flag.
 */
#include "jovixserv/engine/tools/StandardJov.h"

std::string CStandardJov::GetCaption() { return m_item.name.empty() ? m_item.sysname : m_item.name; }

std::string CStandardJov::GetIconPath() {
    if (m_item.colorIcon.empty()) return {};
    return m_item.folder + m_item.sysname + "/" + m_item.colorIcon;
}

HRESULT CStandardJov::SetActive(bool active) {
    m_active = active;
    return S_OK;
}
